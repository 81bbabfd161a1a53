#include "browse/RemoteTreeHeaderState.h"

#include "browse/RemoteTreeColumns.h"
#include "transfer/ListHeaderState.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QStringList>
#include <QTreeView>

namespace {

QStringList keys()
{
    QStringList keys;
    for (const RemoteTreeColumns::Spec &column : RemoteTreeColumns::specs)
        keys << QString::fromLatin1(column.key);
    return keys;
}

// The tree's columns as the builds that kept Qt's own header state numbered
// them.
QStringList numberedKeys()
{
    return {QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("size"),
            QStringLiteral("local"), QStringLiteral("uploaded")};
}

} // namespace

QByteArray RemoteTreeHeaderState::saved(const QTreeView &view)
{
    return QJsonDocument(ListHeaderState::capture(*view.header(), keys())).toJson();
}

void RemoteTreeHeaderState::restore(QTreeView &view, const QByteArray &stored)
{
    if (stored.isEmpty())
        return;
    // Kept either keyed, in JSON, or in Qt's own form, which is no JSON.
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    const QJsonObject state = document.isObject()
            ? document.object()
            : ListHeaderState::fromQtState(stored, numberedKeys());
    ListHeaderState::apply(*view.header(), state, keys());
}
