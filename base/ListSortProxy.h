#pragma once

#include "base/ListColumn.h"

#include <QSortFilterProxyModel>
#include <QVector>

// Sort proxy of a transfer list: each column sorts by the kind its list's
// column table gives, whatever type its values have. A column the kinds
// don't name (the upload list's metadata) sorts as its left value's type
// says, by the list's own rules (kindOfValue). Until sortEnabled is set,
// every pair compares not-less, so the rows keep the list's build order
// whatever the view asks for.
class ListSortProxy : public QSortFilterProxyModel
{
public:
    explicit ListSortProxy(QObject *parent = nullptr);

    // One kind per column, in column order.
    void setColumnKinds(QVector<SortKind> kinds);

    bool sortEnabled = false;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    virtual SortKind kindOfValue(const QVariant &value) const = 0;

private:
    QVector<SortKind> columnKinds;
};
