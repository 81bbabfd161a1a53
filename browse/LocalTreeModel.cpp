#include "browse/LocalTreeModel.h"

#include "base/Utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QSize>

const QString LocalTreeModel::remoteItemsType = QStringLiteral("application/vnd.text.list");

LocalTreeModel::LocalTreeModel(Rest *session, QString *localPath, QString *remotePath,
                               QObject *parent)
    : QFileSystemModel(parent), rest(session), localPath(localPath), remotePath(remotePath)
{ }

QVariant LocalTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == 0 && index.parent().isValid()) {
            const QString path = isDir(index) ? QStringLiteral(":/images/icons/folderClassic.gif")
                                              : Utils::fileIconPath(fileName(index));
            auto found = icons.constFind(path);
            if (found == icons.constEnd())
                found = icons.insert(path, QIcon(path));
            return found.value();
        }
        return QFileSystemModel::data(index, role);
    case Qt::SizeHintRole:
        return QSize(0, 20);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter);
    case Qt::UserRole:
        switch (index.column()) {
        case 0:
            return fileName(index);
        case 1:
            return size(index);
        case 3:
            return lastModified(index);
        default:
            return QFileSystemModel::data(index, role);
        }
    default:
        return QFileSystemModel::data(index, role);
    }
}

QStringList LocalTreeModel::mimeTypes() const
{
    return {remoteItemsType};
}

bool LocalTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                  const QModelIndex &parent)
{
    if (!data || !parent.isValid() || action != Qt::CopyAction ||
        !data->hasFormat(remoteItemsType))
        return false;
    return dropRemoteItems(data, parent);
}

Qt::DropActions LocalTreeModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags LocalTreeModel::flags(const QModelIndex &index) const
{
    return QFileSystemModel::flags(index) | Qt::ItemIsDropEnabled;
}
