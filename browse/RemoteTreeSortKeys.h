#pragma once

#include "browse/RemoteTreeColumns.h"

#include <QString>
#include <QVariant>

#include <vector>

// The sort keys of one node's children in one column, read once per row from
// the rows' sort values and ranked once: rows with equal keys share a rank,
// so a sort compares two numbers of one small array rather than asking the
// model twice per comparison, and ties stay ties. The texts are copied into
// one block, case-folded, so that ranking them reads memory in one place and
// compares them as they are.
class RemoteTreeSortKeys
{
public:
    RemoteTreeSortKeys() = default;
    // The parent is what the rows' indexes carry as their internal pointer.
    RemoteTreeSortKeys(const void *parent, int column);

    const void *parent() const { return parentNode; }
    int column() const { return sortColumn; }
    int size() const { return rows; }

    // Adds the next row's sort value; the ranks wait for rank().
    void append(const QVariant &value);
    void rank();
    bool holds(int row) const { return row >= 0 && row < int(ranks.size()); }
    // Whether row `left` sorts before row `right` in ascending order.
    bool less(int left, int right) const { return ranks[left] < ranks[right]; }

private:
    struct Text
    {
        int start;
        int length;
    };

    // How many UTF-16 units of a text one 64-bit number holds.
    static constexpr int unitsPerNumber = 4;

    static QChar folded(QChar c);
    QStringView text(const Text &at) const;
    template<typename Key, typename Less>
    void rankBy(const std::vector<Key> &keys, Less less);
    void rankFoldedTexts();
    int sharedPrefix() const;
    template<typename Entry, typename Less, typename RowOf>
    void numberRuns(const std::vector<Entry> &sorted, Less less, RowOf rowOf);

    const void *parentNode = nullptr;
    int sortColumn = -1;
    SortKind kind = SortKind::Text;
    int rows = 0;
    std::vector<double> numbers;
    std::vector<qint64> moments;
    std::vector<Text> texts;
    std::vector<QChar> characters;
    // A text with a surrogate pair is kept as it is, not folded.
    bool unfolded = false;
    std::vector<int> ranks;
};
