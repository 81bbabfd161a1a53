#pragma once

#include <QSortFilterProxyModel>

// Sort proxies of the upload and download tables. Until the dialog sets
// sortEnabled, every pair compares not-less, so the rows keep the list's
// build order whatever the view asks for.
class UploadProxyModel : public QSortFilterProxyModel
{
public:
    explicit UploadProxyModel(QObject *parent = nullptr);

    bool sortEnabled = false;

protected:
    // Checked entries sort first; ratings by stars; progress by code.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

class DownloadProxyModel : public QSortFilterProxyModel
{
public:
    explicit DownloadProxyModel(QObject *parent = nullptr);

    bool sortEnabled = false;

protected:
    // Unchecked entries sort first; progress by code. The name column's
    // sort value is a list key (see downloadNameSortKey) that keeps revision
    // rows directly under their own document in either order.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
