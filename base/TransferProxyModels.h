#pragma once

#include "base/ListSortProxy.h"

// Sort proxies of the upload and download tables; their dialogs give them
// the kinds of the list's column table.
class UploadProxyModel : public ListSortProxy
{
public:
    explicit UploadProxyModel(QObject *parent = nullptr);

protected:
    // Metadata values: texts, checked entries first, dates and times, real
    // numbers, ratings by stars; any other user type as a progress code.
    SortKind kindOfValue(const QVariant &value) const override;
};

class DownloadProxyModel : public ListSortProxy
{
public:
    explicit DownloadProxyModel(QObject *parent = nullptr);

protected:
    // Unchecked entries first, numbers, dates and times by value, list keys
    // (see downloadNameSortKey, which keeps revision rows directly under
    // their own document in either order), user types as progress codes.
    SortKind kindOfValue(const QVariant &value) const override;
};
