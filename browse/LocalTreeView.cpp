#include "browse/LocalTreeView.h"

#include "browse/TreeViewSetup.h"

#include <QScrollBar>

LocalTreeView::LocalTreeView(QWidget *parent) : QTreeView(parent)
{
    setUpTransferTreeView(this);
}

void LocalTreeView::setModel(QAbstractItemModel *newModel)
{
    for (const QMetaObject::Connection &connection : qAsConst(modelConnections))
        disconnect(connection);
    modelConnections.clear();
    topRow = QPersistentModelIndex();

    // The top row is taken before the view's own handlers run: they drop
    // their row list when rows go.
    if (newModel) {
        modelConnections << connect(newModel, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                    &LocalTreeView::rememberTopRow)
                         << connect(newModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                    &LocalTreeView::rememberTopRow)
                         << connect(newModel, &QAbstractItemModel::layoutAboutToBeChanged, this,
                                    &LocalTreeView::rememberTopRow)
                         << connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this,
                                    [this] { topRow = QPersistentModelIndex(); });
    }
    QTreeView::setModel(newModel);
    // ...and put back after the view has taken the change in.
    if (newModel) {
        modelConnections << connect(newModel, &QAbstractItemModel::rowsInserted, this,
                                    &LocalTreeView::restoreTopRow)
                         << connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                    &LocalTreeView::restoreTopRow)
                         << connect(newModel, &QAbstractItemModel::layoutChanged, this,
                                    &LocalTreeView::restoreTopRow);
    }
}

void LocalTreeView::rememberTopRow()
{
    if (topRow.isValid())
        return; // the first of nested changes holds the row the user saw
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return;
    topRow = top.siblingAtColumn(0);
    topRowY = visualRect(topRow).top();
}

void LocalTreeView::restoreTopRow()
{
    const QPersistentModelIndex anchor = topRow;
    topRow = QPersistentModelIndex();
    if (!anchor.isValid())
        return; // nothing shown, or the row itself went
    const QRect rect = visualRect(anchor);
    if (!rect.isValid())
        return; // its folder was closed or went
    const int shift = rect.top() - topRowY;
    if (shift == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    if (verticalScrollMode() == ScrollPerPixel)
        bar->setValue(bar->value() + shift);
    else if (rect.height() > 0)
        bar->setValue(bar->value() + shift / rect.height());
}
