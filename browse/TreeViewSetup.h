#pragma once

class QTreeView;

// What the local and the remote tree views share: whole-row extended
// selection, sorting, alternating rows, copying drag and drop both ways and
// editing on double click.
void setUpTransferTreeView(QTreeView *view);
