#pragma once

#include <QSortFilterProxyModel>

// Sort proxy between the remote tree model and its view: sorts texts
// case-insensitively, numbers and date-times by value, and leaves other
// values (booleans included) unsorted.
class KerrelTreeProxyModel : public QSortFilterProxyModel
{
public:
    explicit KerrelTreeProxyModel(QObject *parent = nullptr);

    // Items whose children are not loaded yet still show an expansion mark.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // Reloads the children of a view index through the source model's
    // expandSlot(QModelIndex) slot.
    void expand(const QModelIndex &index);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
