#include "transfer/UploadHeaderState.h"

#include "base/Globals.h"
#include "transfer/UploadColumns.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTableView>

#include <algorithm>

namespace {

constexpr int fixedColumns = UploadColumns::Count;

} // namespace

void UploadHeaderState::save(const QTableView &table)
{
    const QHeaderView *header = table.horizontalHeader();
    QJsonArray sizes;
    QJsonArray logicalIndices;
    for (int i = 0; i < fixedColumns; ++i)
        sizes.append(header->sectionSize(i));
    QList<QPair<int, int>> byVisual;
    for (int i = 0; i < fixedColumns; ++i)
        byVisual << qMakePair(header->visualIndex(i), i);
    std::sort(byVisual.begin(), byVisual.end());
    for (const auto &pair : qAsConst(byVisual))
        logicalIndices.append(pair.second);
    QJsonObject state{{QStringLiteral("sizes"), sizes},
                      {QStringLiteral("logicalIndices"), logicalIndices}};
    const int sortBy = header->sortIndicatorSection();
    if (header->isSortIndicatorShown() && sortBy >= 0 && sortBy < fixedColumns) {
        state.insert(QStringLiteral("sort"),
                     QJsonObject{{QStringLiteral("sortBy"), sortBy},
                                 {QStringLiteral("order"),
                                  header->sortIndicatorOrder() == Qt::DescendingOrder
                                          ? QStringLiteral("descending")
                                          : QStringLiteral("ascending")}});
    }
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("logindialog"));
    settings.setValue(Globals::keyUploadDialogHeader, QJsonDocument(state).toJson());
    settings.endGroup();
}

void UploadHeaderState::restore(QTableView &table)
{
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("logindialog"));
    const QByteArray value = settings.value(Globals::keyUploadDialogHeader).toByteArray();
    settings.endGroup();
    if (value.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject state = document.object();
    QHeaderView *header = table.horizontalHeader();
    const QJsonValue sizes = state.value(QStringLiteral("sizes"));
    if (sizes.isArray()) {
        const QJsonArray array = sizes.toArray();
        for (int i = 0; i < array.size() && i < fixedColumns; ++i)
            header->resizeSection(i, array.at(i).toInt());
    }
    const QJsonValue order = state.value(QStringLiteral("logicalIndices"));
    if (order.isArray()) {
        const QJsonArray array = order.toArray();
        for (int i = 0; i < array.size() && i < fixedColumns; ++i) {
            const int c = array.at(i).toInt();
            if (c >= 0 && c < fixedColumns)
                header->swapSections(i, header->visualIndex(c));
        }
    }
    const QJsonValue sort = state.value(QStringLiteral("sort"));
    if (sort.isObject()) {
        const QJsonObject object = sort.toObject();
        const QJsonValue by = object.value(QStringLiteral("sortBy"));
        const QJsonValue direction = object.value(QStringLiteral("order"));
        if (by.isDouble() && direction.isString()) {
            const int b = by.toInt();
            if (b >= 0 && b < fixedColumns) {
                const Qt::SortOrder sortOrder = direction.toString() == QLatin1String("descending")
                        ? Qt::DescendingOrder
                        : Qt::AscendingOrder;
                header->setSortIndicator(b, sortOrder);
                table.sortByColumn(b, sortOrder);
            }
        }
    }
}
