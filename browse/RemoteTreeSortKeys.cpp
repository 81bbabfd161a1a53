#include "browse/RemoteTreeSortKeys.h"

#include <QDateTime>

RemoteTreeSortKeys::RemoteTreeSortKeys(const void *parent, int column)
    : parentNode(parent), sortColumn(column), kind(RemoteTreeColumns::specs[column].sort)
{ }

void RemoteTreeSortKeys::append(const void *node, const QVariant &value)
{
    Key key{node, 0, 0, QString()};
    switch (kind) {
    case RemoteTreeColumns::SortKind::Text:
        key.text = value.toString();
        break;
    case RemoteTreeColumns::SortKind::Number:
        key.number = value.toDouble();
        break;
    case RemoteTreeColumns::SortKind::DateTime:
        // What QDateTime's own comparison compares when the two differ in
        // kind, as an invalid one (a folder's) and a UTC one do.
        key.moment = value.toDateTime().toMSecsSinceEpoch();
        break;
    }
    keys.push_back(std::move(key));
}

bool RemoteTreeSortKeys::less(int left, int right) const
{
    const Key &a = keys[left];
    const Key &b = keys[right];
    switch (kind) {
    case RemoteTreeColumns::SortKind::Text:
        return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    case RemoteTreeColumns::SortKind::Number:
        return a.number < b.number;
    case RemoteTreeColumns::SortKind::DateTime:
        return a.moment < b.moment;
    }
    return false;
}
