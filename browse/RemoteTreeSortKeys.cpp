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
    case RemoteTreeColumns::SortKind::Text: {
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
            *c = c->toCaseFolded();
        break;
    }
    case RemoteTreeColumns::SortKind::Number:
        numbers.push_back(value.toDouble());
        break;
    case RemoteTreeColumns::SortKind::DateTime:
        // What QDateTime's own comparison compares when the two differ in
        // kind, as an invalid one (a folder's) and a UTC one do.
        moments.push_back(value.toDateTime().toMSecsSinceEpoch());
        break;
    }
}

QStringView RemoteTreeSortKeys::text(const Text &at) const
{
    return QStringView(characters.data() + at.start, at.length);
}

void RemoteTreeSortKeys::rank()
{
    switch (kind) {
    case RemoteTreeColumns::SortKind::Text: {
        // Folding again changes nothing: a mix of folded and unfolded texts
        // compares as the texts themselves.
        const Qt::CaseSensitivity folding = unfolded ? Qt::CaseInsensitive : Qt::CaseSensitive;
        rankBy(texts, [this, folding](const Text &a, const Text &b) {
            return text(a).compare(text(b), folding) < 0;
        });
        break;
    }
    case RemoteTreeColumns::SortKind::Number:
        rankBy(numbers, std::less<double>());
        break;
    case RemoteTreeColumns::SortKind::DateTime:
        rankBy(moments, std::less<qint64>());
        break;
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
    std::sort(sorted.begin(), sorted.end(),
              [&less](const auto &a, const auto &b) { return less(a.first, b.first); });
    ranks.assign(rows, 0);
    int rank = 0;
    for (int i = 1; i < rows; ++i) {
        if (less(sorted[i - 1].first, sorted[i].first))
            ++rank;
        ranks[sorted[i].second] = rank;
    }
}
