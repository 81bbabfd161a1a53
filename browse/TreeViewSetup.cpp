/*
 * Applies the tree views' shared selection, sorting, look and drag-and-drop settings to the given
 * view.
 */
#include "browse/TreeViewSetup.h"

#include <QTreeView>

void setUpTransferTreeView(QTreeView *view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setExpandsOnDoubleClick(true);
    view->setSortingEnabled(true);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setDefaultDropAction(Qt::CopyAction);
    // DragDrop mode also makes the view accept drops, so no separate setAcceptDrops call is made.
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDragEnabled(true);
    view->setDropIndicatorShown(true);
    view->setEditTriggers(QAbstractItemView::DoubleClicked);
}
