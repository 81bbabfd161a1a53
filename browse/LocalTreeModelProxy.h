#pragma once

#include <QSortFilterProxyModel>

// Sort proxy between the local file-system model and its view. Hides the
// type column and sorts folders and files together by the sort value.
class LocalTreeModelProxy : public QSortFilterProxyModel
{
public:
    explicit LocalTreeModelProxy(QObject *parent = nullptr);

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
