#pragma once

#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QTreeView>

// The local tree's view: whole-row extended selection, sorting, drag and drop
// in both directions. The file system changes under it at any time, so rows
// appearing or disappearing above the top row don't move what the user sees
// (a drag would land on another row).
class LocalTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit LocalTreeView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

private:
    void rememberTopRow();
    void restoreTopRow();

    QList<QMetaObject::Connection> modelConnections;
    QPersistentModelIndex topRow; // set between a change's start and end
    int topRowY = 0;
};
