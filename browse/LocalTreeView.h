#pragma once

#include <QTreeView>

// The local tree's view: whole-row extended selection, sorting, drag and drop
// in both directions.
class LocalTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit LocalTreeView(QWidget *parent = nullptr);
};
