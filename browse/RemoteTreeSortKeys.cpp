#include "browse/RemoteTreeSortKeys.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

RemoteTreeSortKeys::RemoteTreeSortKeys(const void *parent, int column)
    : parentNode(parent), sortColumn(column), kind(RemoteTreeColumns::specs[column].sort)
{ }

void RemoteTreeSortKeys::append(const QVariant &value)
{
    ++rows;
    ranks.clear();
    switch (kind) {
    case SortKind::Text: {
        const QString string = value.toString();
        texts.push_back({int(characters.size()), int(string.size())});
        characters.insert(characters.end(), string.cbegin(), string.cend());
        // Folded as QString::compare folds each one, so that folded texts
        // compare as they are. Where a surrogate pair's halves fold
        // together, the text stays as it is and every text compares folding.
        if (std::any_of(string.cbegin(), string.cend(), [](QChar c) { return c.isSurrogate(); })) {
            unfolded = true;
            break;
        }
        for (auto c = characters.end() - string.size(); c != characters.end(); ++c)
            *c = folded(*c);
        break;
    }
    case SortKind::Number:
        numbers.push_back(value.toDouble());
        break;
    case SortKind::Time:
        // What QDateTime's own comparison compares when the two differ in
        // kind, as an invalid one (a folder's) and a UTC one do.
        moments.push_back(value.toDateTime().toMSecsSinceEpoch());
        break;
    case SortKind::Unsorted:
    case SortKind::CheckedFirst:
    case SortKind::UncheckedFirst:
    case SortKind::Progress:
    case SortKind::Stars:
    case SortKind::ListKey:
    case SortKind::ByValue:
        // The tree's column table admits none of these.
        Q_UNREACHABLE();
    }
}

// ASCII folds to lower case, every other character as Qt folds it.
QChar RemoteTreeSortKeys::folded(QChar c)
{
    const ushort unit = c.unicode();
    if (unit < 0x80)
        return QChar(unit >= 'A' && unit <= 'Z' ? ushort(unit + ('a' - 'A')) : unit);
    return c.toCaseFolded();
}

QStringView RemoteTreeSortKeys::text(const Text &at) const
{
    return QStringView(characters.data() + at.start, at.length);
}

void RemoteTreeSortKeys::rank()
{
    switch (kind) {
    case SortKind::Text:
        if (unfolded) {
            // Folding again changes nothing: a mix of folded and unfolded
            // texts compares as the texts themselves.
            rankBy(texts, [this](const Text &a, const Text &b) {
                return text(a).compare(text(b), Qt::CaseInsensitive) < 0;
            });
        } else {
            rankFoldedTexts();
        }
        break;
    case SortKind::Number:
        rankBy(numbers, std::less<double>());
        break;
    case SortKind::Time:
        rankBy(moments, std::less<qint64>());
        break;
    case SortKind::Unsorted:
    case SortKind::CheckedFirst:
    case SortKind::UncheckedFirst:
    case SortKind::Progress:
    case SortKind::Stars:
    case SortKind::ListKey:
    case SortKind::ByValue:
        // The tree's column table admits none of these.
        Q_UNREACHABLE();
    }
}

// Sorts the keys with their rows, then numbers the runs of equal keys.
template<typename Key, typename Less>
void RemoteTreeSortKeys::rankBy(const std::vector<Key> &keys, Less less)
{
    std::vector<std::pair<Key, int>> sorted;
    sorted.reserve(keys.size());
    for (int row = 0; row < rows; ++row)
        sorted.emplace_back(keys[row], row);
    const auto pairLess = [&less](const auto &a, const auto &b) { return less(a.first, b.first); };
    std::sort(sorted.begin(), sorted.end(), pairLess);
    numberRuns(sorted, pairLess, [](const std::pair<Key, int> &pair) { return pair.second; });
}

// Gives each row of the sorted entries its rank: equal neighbours share one.
template<typename Entry, typename Less, typename RowOf>
void RemoteTreeSortKeys::numberRuns(const std::vector<Entry> &sorted, Less less, RowOf rowOf)
{
    ranks.assign(rows, 0);
    int rank = 0;
    for (int i = 1; i < int(sorted.size()); ++i) {
        if (less(sorted[i - 1], sorted[i]))
            ++rank;
        ranks[rowOf(sorted[i])] = rank;
    }
}

// The characters every text starts with, at most the shortest text's length.
int RemoteTreeSortKeys::sharedPrefix() const
{
    if (texts.empty())
        return 0;
    const QStringView first = text(texts.front());
    int shared = int(first.size());
    for (const Text &at : texts) {
        const QChar *other = characters.data() + at.start;
        int same = 0;
        const int most = std::min(shared, at.length);
        while (same < most && other[same] == first[same])
            ++same;
        shared = same;
        if (shared == 0)
            break;
    }
    return shared;
}

// Folded texts compare code unit by code unit. Past what all of them share,
// their next eight units packed into two numbers order them as the texts do
// wherever the numbers differ (a text that ends counts as zeros, and so
// sorts before its longer kin); only equal numbers compare the texts. So
// the sort mostly compares numbers lying side by side in memory.
void RemoteTreeSortKeys::rankFoldedTexts()
{
    const int skip = sharedPrefix();
    struct Keyed
    {
        quint64 high;
        quint64 low;
        int row;
    };
    const auto pack = [this](const Text &at, int from) {
        quint64 key = 0;
        for (int index = from; index < from + unitsPerNumber; ++index) {
            const quint64 unit = index < at.length ? characters[at.start + index].unicode() : 0;
            key = key << 16 | unit;
        }
        return key;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(texts.size());
    for (int row = 0; row < rows; ++row)
        sorted.push_back({pack(texts[row], skip), pack(texts[row], skip + unitsPerNumber), row});
    // Equal numbers compare the texts themselves past the shared start: a
    // zero there may be a text's end or a character.
    const auto tail = [this, skip](int row) {
        const Text &at = texts[row];
        return QStringView(characters.data() + at.start + skip, at.length - skip);
    };
    const auto less = [&tail](const Keyed &a, const Keyed &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return tail(a.row).compare(tail(b.row), Qt::CaseSensitive) < 0;
    };
    std::sort(sorted.begin(), sorted.end(), less);
    numberRuns(sorted, less, [](const Keyed &keyed) { return keyed.row; });
}
