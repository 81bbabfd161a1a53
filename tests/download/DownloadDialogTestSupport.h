/*
 * Builds download item lists for the dialog tests and reads them back as plain text. The folder
 * and document factories fill in fixed project, path, selection and revision values. add() appends
 * an item and records its index in its parent's child list, so parents must be added before their
 * children. The remaining helpers find the window's buttons and check boxes by object name, and
 * flatten a list into names, parent and child structure, or status strings that tests can compare
 * directly.
 */
#pragma once

// Helpers the download window's tests share: the items of a list, the
// window's buttons and the waits for its work.
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadItem.h"

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QtTest>

inline const QString keyText = QStringLiteral("correct horse");

inline DownloadItem folderItem(int id, const QString &name, const QString &localDir,
                               int parent = -1)
{
    return DownloadItem::of("Folder", id, name)
            .withFolderType("documents")
            .withPath("P")
            .withLocalDir(localDir)
            .withProjectId(9101)
            .withSelected(true)
            .withParentIndex(parent);
}

inline DownloadItem documentItem(int id, const QString &name, const QString &localDir,
                                 int parent = -1, int folderId = 9111)
{
    return DownloadItem::of("Document", id, name)
            .withPath("P/Reports")
            .withStatusName("Draft")
            .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
            .withLocalDir(localDir)
            .withFolderId(folderId)
            .withProjectId(9101)
            .withSelected(true)
            .withLastRevisionId(5)
            .withParentIndex(parent);
}

// The item's status is reset to NONE whatever the factory set. The new item's index is the list
// size after appending. For example, a folder added first gets index 0, and a document added with
// parent 0 gets index 1, so the folder's children become [1].
inline void add(QList<DownloadItem> &items, DownloadItem item)
{
    item.status = ModelItemStatus(Utils::MODELSTATUS::NONE, QString());
    items << item;
    // The parent index is used directly as a list position, so it must point at an item that is
    // already in the list.
    if (item.parentIndex >= 0)
        items[item.parentIndex].addChild(items.size() - 1);
}

// findChild searches all descendants and returns null when no push button has that object name.
inline QPushButton *button(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}

inline QCheckBox *box(QWidget *parent, const char *name)
{
    return parent->findChild<QCheckBox *>(QLatin1String(name));
}

inline QStringList names(const QList<DownloadItem> &items)
{
    QStringList list;
    for (const DownloadItem &item : items)
        list << item.name;
    return list;
}

// Each item becomes its parent index followed by its children in brackets, joined by spaces. The
// folder and document above give "-1[1] 0[]".
inline QString structure(const QList<DownloadItem> &items)
{
    QStringList parts;
    for (const DownloadItem &item : items) {
        QStringList children;
        for (int child : item.children)
            children << QString::number(child);
        parts << QString::number(item.parentIndex) + "[" + children.join(',') + "]";
    }
    return parts.join(' ');
}

// Reads the status straight from the dialog's list, giving the numeric code, a space, then the
// message.
inline QString statusText(const DownloadDialog &dialog, int row)
{
    const ModelItemStatus s = dialog.itemList().at(row).status;
    return QString::number(s.status) + " " + s.message;
}
