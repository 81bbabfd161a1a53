#pragma once

#include "base/ListColumn.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

class QHeaderView;
class QTableView;

// How a list's own columns were left (widths, order, the column it sorts
// by), kept from one window to the next with each column named by its table
// key, not its number: a column added to the table or moved in it leaves the
// others' widths, order and sort where they were, and starts at its own
// width. The transfer lists and the remote tree keep theirs so.
namespace ListHeaderState {

// A table's keys, in column order.
template<std::size_t N>
QStringList keysOf(const ListColumn (&table)[N])
{
    QStringList keys;
    for (const ListColumn &column : table)
        keys << QString::fromLatin1(column.key);
    return keys;
}

// `keys` name the header's first sections, in column order; sections after
// them (the upload list's metadata) are not kept.
QJsonObject capture(const QHeaderView &header, const QStringList &keys);
bool isKeyed(const QJsonObject &state);
// Keeps capture(header, keys) in the settings under settingsKey.
void save(const QHeaderView &header, const QStringList &keys, const QString &settingsKey);
// What the settings keep under settingsKey; empty when nothing.
QByteArray stored(const QString &settingsKey);
void apply(QTableView &table, const QJsonObject &state, const QStringList &keys);
// The same on a header alone (a tree's): the sort goes to its indicator,
// which a view that sorts follows.
void apply(QHeaderView &header, const QJsonObject &state, const QStringList &keys);

// A state as Qt's own header state keeps it (QHeaderView::saveState, which
// knows columns by number), the numbers being those of the columns
// `keysThen` names; empty when it can't be read.
QJsonObject fromQtState(const QByteArray &stored, const QStringList &keysThen);

// A state as kept by column number, the numbers being those of the columns
// `keysThen` names: widths by number, the numbers in visual order (visual
// position i takes the i-th number) and the sort column's number (-1: none).
QJsonObject fromNumbers(const QJsonArray &sizes, const QJsonArray &visualOrder, int sortBy,
                        Qt::SortOrder order, const QStringList &keysThen);

} // namespace ListHeaderState
