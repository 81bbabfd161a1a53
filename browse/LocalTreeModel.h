#pragma once

#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QString>

class Rest;

// The local file system beside the remote tree, with the program's icons,
// sort values and the drop of remote items (downloads).
class LocalTreeModel : public QFileSystemModel
{
    Q_OBJECT

public:
    // localPath and remotePath are the window's path texts; the drop of
    // remote items writes them.
    LocalTreeModel(Rest *session, QString *localPath, QString *remotePath,
                   QObject *parent = nullptr);

    // After a new sign-in the drops use the new session.
    void setSession(Rest *session) { rest = session; }
    Rest *session() const { return rest; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The payload of remote items dragged from the remote tree.
    static const QString remoteItemsType;

private:
    Rest *rest;
    QString *localPath;
    QString *remotePath;
    // How the payload's entries tell a project and a folder from a document.
    const QString projectMarker = QStringLiteral("\"ObjectType\":\"Project\"");
    const QString folderMarker = QStringLiteral("\"ObjectType\":\"Folder\"");
    mutable QHash<QString, QIcon> icons;
};
