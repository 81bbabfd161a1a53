#pragma once

#include "browse/RemoteTreeSortKeys.h"

#include <QMetaObject>
#include <QPointer>
#include <QSortFilterProxyModel>

class KerrelTreeModel;

// Sort proxy between the remote tree model and its view: sorts texts
// case-insensitively, numbers and date-times by value, and leaves other
// values (booleans included) unsorted. Over the remote tree model it sorts by
// each column's kind on keys read once per row (one node's rows at a time);
// over any other model it compares the two rows' sort values.
class KerrelTreeProxyModel : public QSortFilterProxyModel
{
public:
    explicit KerrelTreeProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    // Every sort reads its keys afresh.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Items whose children are not loaded yet still show an expansion mark.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // Reloads the children of a view index through the source model's
    // expandSlot(QModelIndex) slot.
    void expand(const QModelIndex &index);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The keys holding both rows, read when needed; null when there are none.
    const RemoteTreeSortKeys *keysFor(const QModelIndex &left, const QModelIndex &right) const;
    void forgetKeys() const;

    QPointer<KerrelTreeModel> tree;
    QList<QMetaObject::Connection> forgetting;
    mutable RemoteTreeSortKeys keys;
    mutable bool forgetQueued = false;
};
