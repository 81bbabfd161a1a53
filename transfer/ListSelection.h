#pragma once

#include <QList>

// Check boxes of a flat transfer list (a QList or QVector of entries) whose entries name their
// children and parent by index. Children always follow their parent; any other index is malformed
// and skipped, so a bad list can't loop. changed(row) is called for every entry whose check was
// written.
namespace ListSelection {

// The entry and all its descendants take the check.
template<typename List, typename Changed>
void setWithDescendants(List &items, int row, bool selected, Changed changed)
{
    items[row].selected = selected;
    changed(row);
    const QList<int> children = items.at(row).children;
    for (int child : children) {
        if (child > row && child < items.size())
            setWithDescendants(items, child, selected, changed);
    }
}

// A checked entry checks every entry above it on its way to the top.
template<typename List, typename Changed>
void checkAncestors(List &items, int row, Changed changed)
{
    for (int parent = items.at(row).parentIndex; parent >= 0 && parent < row;) {
        items[parent].selected = true;
        changed(parent);
        const int next = items.at(parent).parentIndex;
        if (next >= parent)
            break;
        parent = next;
    }
}

} // namespace ListSelection
