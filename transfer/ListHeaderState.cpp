/*
 * Saves and restores a header's column widths, order and sort as a JSON object keyed by column
 * key, and converts number-based states into that form. capture reads a header into the object,
 * and save writes it as JSON into the settings' login group; stored reads those bytes back for the
 * caller to parse. apply runs applyLayout, which sets widths, reorders sections through orderOf
 * and applyOrder, and returns the sort for the caller to set on a table or a bare header.
 * fromQtState and fromNumbers build the same keyed object from states that name columns by number.
 */
#include "transfer/ListHeaderState.h"

#include "base/Globals.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

namespace {

const QString widthsField = QStringLiteral("widths");
const QString orderField = QStringLiteral("order");
const QString sortField = QStringLiteral("sort");
const QString columnField = QStringLiteral("column");
const QString descending = QStringLiteral("descending");

QJsonObject sortOf(const QString &key, Qt::SortOrder order)
{
    return QJsonObject{
            {columnField, key},
            {orderField, order == Qt::DescendingOrder ? descending : QStringLiteral("ascending")}};
}

// The stored keys the table still has, in their stored order; a column the
// stored order lacks (added since) follows the one before it in the table.
QStringList orderOf(const QJsonArray &stored, const QStringList &keys)
{
    // Stored keys the table no longer has, and repeated keys, are dropped; an empty result means
    // no order is applied.
    QStringList order;
    for (const QJsonValue &value : stored) {
        const QString key = value.toString();
        if (keys.contains(key) && !order.contains(key))
            order << key;
    }
    if (order.isEmpty())
        return order;
    // Example: stored [b, a] with keys [a, b, c]. c is missing and b precedes it in the table, so
    // c goes after b, giving [b, c, a]; a missing column 0 goes to the front.
    for (int column = 0; column < keys.size(); ++column) {
        if (!order.contains(keys.at(column)))
            order.insert(column == 0 ? 0 : order.indexOf(keys.at(column - 1)) + 1, keys.at(column));
    }
    return order;
}

void applyOrder(QHeaderView &header, const QStringList &order, const QStringList &keys)
{
    // Positions are filled left to right, so each move leaves the sections already placed
    // untouched, and sections past the keys end up to their right.
    for (int visual = 0; visual < order.size(); ++visual)
        header.moveSection(header.visualIndex(keys.indexOf(order.at(visual))), visual);
}

// The kept sort's column (-1: none) and order.
QPair<int, Qt::SortOrder> sortIn(const QJsonObject &sort, const QStringList &keys)
{
    const int column = keys.indexOf(sort.value(columnField).toString());
    // An unknown column key or a non-string order means no sort.
    if (column < 0 || !sort.value(orderField).isString())
        return qMakePair(-1, Qt::AscendingOrder);
    return qMakePair(column,
                     sort.value(orderField).toString() == descending ? Qt::DescendingOrder
                                                                     : Qt::AscendingOrder);
}

// Widths and order; the kept sort, for the caller to apply.
QPair<int, Qt::SortOrder> applyLayout(QHeaderView &header, const QJsonObject &state,
                                      const QStringList &keys)
{
    const QJsonObject widths = state.value(widthsField).toObject();
    for (int column = 0; column < keys.size(); ++column) {
        const QJsonValue width = widths.value(keys.at(column));
        // A column without a numeric width keeps its current size.
        if (width.isDouble())
            header.resizeSection(column, width.toInt());
    }
    applyOrder(header, orderOf(state.value(orderField).toArray(), keys), keys);
    return sortIn(state.value(sortField).toObject(), keys);
}

} // namespace

QJsonObject ListHeaderState::capture(const QHeaderView &header, const QStringList &keys)
{
    QJsonObject widths;
    QList<QPair<int, int>> byVisual;
    for (int column = 0; column < keys.size(); ++column) {
        widths.insert(keys.at(column), header.sectionSize(column));
        byVisual << qMakePair(header.visualIndex(column), column);
    }
    // Sorting the (visual, logical) pairs lists the keys left to right as they appear on screen.
    std::sort(byVisual.begin(), byVisual.end());
    QJsonArray order;
    for (const auto &pair : qAsConst(byVisual))
        order.append(keys.at(pair.second));
    QJsonObject state{{widthsField, widths}, {orderField, order}};
    const int sortBy = header.sortIndicatorSection();
    // The sort is kept only while its indicator shows and it falls on a keyed column.
    if (header.isSortIndicatorShown() && sortBy >= 0 && sortBy < keys.size())
        state.insert(sortField, sortOf(keys.at(sortBy), header.sortIndicatorOrder()));
    return state;
}

void ListHeaderState::save(const QHeaderView &header, const QStringList &keys,
                           const QString &settingsKey)
{
    std::unique_ptr<QSettings> settings = Globals::openSettings();
    settings->beginGroup(Globals::loginGroup);
    // Written as indented JSON text, which stored hands back as raw bytes.
    settings->setValue(settingsKey, QJsonDocument(capture(header, keys)).toJson());
    settings->endGroup();
}

QByteArray ListHeaderState::stored(const QString &settingsKey)
{
    std::unique_ptr<QSettings> settings = Globals::openSettings();
    settings->beginGroup(Globals::loginGroup);
    const QByteArray value = settings->value(settingsKey).toByteArray();
    settings->endGroup();
    return value;
}

bool ListHeaderState::isKeyed(const QJsonObject &state)
{
    // capture and fromNumbers both always write a widths object, so its presence marks a keyed
    // state.
    return state.value(widthsField).isObject();
}

void ListHeaderState::apply(QTableView &table, const QJsonObject &state, const QStringList &keys)
{
    const QPair<int, Qt::SortOrder> sort = applyLayout(*table.horizontalHeader(), state, keys);
    if (sort.first < 0)
        return;
    // Setting the indicator and sorting the table together makes the rows match the restored sort.
    table.horizontalHeader()->setSortIndicator(sort.first, sort.second);
    table.sortByColumn(sort.first, sort.second);
}

void ListHeaderState::apply(QHeaderView &header, const QJsonObject &state, const QStringList &keys)
{
    const QPair<int, Qt::SortOrder> sort = applyLayout(header, state, keys);
    if (sort.first >= 0)
        header.setSortIndicator(sort.first, sort.second);
}

QJsonObject ListHeaderState::fromQtState(const QByteArray &stored, const QStringList &keysThen)
{
    // Read on a header of the columns those builds had, then named.
    QStandardItemModel columns(0, keysThen.size());
    // An empty model with keysThen.size() columns gives restoreState sections to map its numbers
    // onto, and capture then names them by key.
    QHeaderView header(Qt::Horizontal);
    header.setModel(&columns);
    // Unreadable bytes give an empty object, which isKeyed rejects.
    if (!header.restoreState(stored))
        return QJsonObject();
    return capture(header, keysThen);
}

QJsonObject ListHeaderState::fromNumbers(const QJsonArray &sizes, const QJsonArray &visualOrder,
                                         int sortBy, Qt::SortOrder order,
                                         const QStringList &keysThen)
{
    QJsonObject widths;
    // Widths past the end of either list are skipped.
    for (int column = 0; column < sizes.size() && column < keysThen.size(); ++column)
        widths.insert(keysThen.at(column), sizes.at(column).toInt());
    QJsonObject state{{widthsField, widths}};
    // As those builds placed them: position i swapped with the i-th number's.
    if (!visualOrder.isEmpty()) {
        QStringList placed = keysThen;
        for (int visual = 0; visual < visualOrder.size() && visual < keysThen.size(); ++visual) {
            // Example: keys [a, b, c] and numbers [2, 0, 1]. The swaps give [c, b, a], then [c, a,
            // b], and the last changes nothing, so position i holds the key of the i-th number.
            const int column = visualOrder.at(visual).toInt();
            if (column >= 0 && column < keysThen.size())
                placed.swapItemsAt(visual, placed.indexOf(keysThen.at(column)));
        }
        state.insert(orderField, QJsonArray::fromStringList(placed));
    }
    // A sort number outside keysThen leaves the state without a sort.
    if (sortBy >= 0 && sortBy < keysThen.size())
        state.insert(sortField, sortOf(keysThen.at(sortBy), order));
    return state;
}
