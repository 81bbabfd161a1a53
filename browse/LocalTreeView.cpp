#include "browse/LocalTreeView.h"

#include "browse/TreeViewSetup.h"

LocalTreeView::LocalTreeView(QWidget *parent) : QTreeView(parent)
{
    setUpTransferTreeView(this);
}
