#pragma once

#include "browse/RemoteTreeColumns.h"

#include <QString>
#include <QVariant>

#include <vector>

// The sort keys of one node's children in one column, one per row in row
// order, each read once from the row's sort value: a sort compares them
// instead of asking the model twice per comparison. Each key remembers its
// row's node, so a key of another node's row, or of a row added since, is
// told apart.
class RemoteTreeSortKeys
{
public:
    RemoteTreeSortKeys() = default;
    RemoteTreeSortKeys(const void *parent, int column);

    const void *parent() const { return parentNode; }
    int column() const { return sortColumn; }
    int size() const { return int(keys.size()); }

    // Adds the next row's key: its node and its sort value.
    void append(const void *node, const QVariant &value);
    // Whether the key of row `row` is this node's.
    bool holds(int row, const void *node) const
    {
        return row >= 0 && row < size() && keys[row].node == node;
    }
    // Whether row `left` sorts before row `right` in ascending order.
    bool less(int left, int right) const;

private:
    struct Key
    {
        const void *node;
        double number;
        qint64 moment;
        QString text;
    };

    const void *parentNode = nullptr;
    int sortColumn = -1;
    RemoteTreeColumns::SortKind kind = RemoteTreeColumns::SortKind::Text;
    std::vector<Key> keys;
};
