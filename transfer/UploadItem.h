#pragma once

#include "base/ModelItemStatus.h"
#include "rest/RepositoryLinkSettings.h"
#include "rest/RestDocumentStatus.h"

#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringRef>
#include <QVariant>
#include <QVector>

// One entry of a flat upload list: a local file or folder with its
// destination data and one value per metadata column. The tree is kept by
// list indices: children always follow their parent in the list.
// Only the values set are stored: metaData ends at the last one set, and a
// column past it reads as an empty text. The file is kept as its path: a
// QFileInfo costs several times as much in each entry of a long list, so
// one is made only where it is used.
class UploadItem
{
public:
    UploadItem() = default;
    // Named steps in place of a long argument list, each setting one field:
    //   UploadItem::of(QFileInfo(path)).withParentIndex(0).withSelected(true)
    // Fields no step names keep the defaults below.
    static UploadItem of(const QFileInfo &fileInfo)
    {
        UploadItem item;
        item.setFileInfo(fileInfo);
        return item;
    }
    UploadItem &withDocumentStatus(RestDocumentStatus value)
    {
        return set(documentStatus, std::move(value));
    }
    UploadItem &withStatus(ModelItemStatus value) { return set(status, std::move(value)); }
    UploadItem &withDescription(QString value) { return set(description, std::move(value)); }
    UploadItem &withChildren(QList<int> value) { return set(children, std::move(value)); }
    UploadItem &withParentIndex(int value) { return set(parentIndex, value); }
    UploadItem &withRemoteFolderId(int value) { return set(remoteFolderId, value); }
    UploadItem &withSelected(bool value) { return set(selected, value); }
    UploadItem &withMetaData(QVector<QVariant> value)
    {
        metaDataColumns = value.size();
        return set(metaData, std::move(value));
    }
    UploadItem &withDocumentId(int value) { return set(documentId, value); }
    UploadItem &withRevisionId(int value) { return set(revisionId, value); }
    UploadItem &withFolderType(QString value) { return set(folderType, std::move(value)); }

    void addChild(int index) { children.append(index); }
    // The document's name on the service: remoteName when set, else the
    // file's own name.
    QString uploadName() const { return remoteName.isEmpty() ? fileName() : remoteName; }

    QFileInfo getFileInfo() const { return QFileInfo(path); }
    void setFileInfo(const QFileInfo &value)
    {
        path = value.filePath();
        kind = Kind::Unknown;
    }
    const QString &filePath() const { return path; }
    // The last part of the path, as QFileInfo::fileName gives it.
    QStringRef fileNameRef() const { return path.midRef(path.lastIndexOf(QLatin1Char('/')) + 1); }
    QString fileName() const { return fileNameRef().toString(); }
    // Asked of the file system once, when first wanted, then kept (as a
    // QFileInfo keeps what it read).
    bool isDir() const { return fileKind() == Kind::Dir; }
    bool isFile() const { return fileKind() == Kind::File; }
    QString getDescription() const { return description; }
    void setDescription(const QString &value) { description = value; }
    RestDocumentStatus getDocumentStatus() const { return documentStatus; }
    void setDocumentStatus(const RestDocumentStatus &value) { documentStatus = value; }
    ModelItemStatus getStatus() const { return status; }
    void setStatus(const ModelItemStatus &value) { status = value; }
    bool getReplacesDocument() const { return replacesDocument; }
    void setReplacesDocument(bool value) { replacesDocument = value; }
    bool getReplacesReservation() const { return replacesReservation; }
    void setReplacesReservation(bool value) { replacesReservation = value; }
    QList<RepositoryLinkSettings> getRepositoryLinks() const { return repositoryLinks; }
    void setRepositoryLinks(const QList<RepositoryLinkSettings> &value) { repositoryLinks = value; }
    QString getFolderType() const { return folderType; }
    void setFolderType(const QString &value) { folderType = value; }

    // Every column's value, an empty text where none was set.
    QVector<QVariant> getMetaDataValues() const;
    // The value of one metadata column; an empty text (and an error log line)
    // outside the columns.
    QVariant getMetaData(int index) const;
    // Replaces one column's value; outside the columns the value is dropped
    // with an error log line.
    void setMetaData(int index, const QVariant &value);
    // Room for the first count values at once, for a caller about to set
    // several in turn (each past the last would grow the vector again).
    void reserveMetaData(int count);
    // Adds count columns, each an empty text until set.
    void initMetaData(int count);

    QString description;
    RestDocumentStatus documentStatus;
    int parentIndex = -1;
    int remoteFolderId = -1;
    int documentId = 0;
    int revisionId = 0;
    // The hex SHA-1 of the bytes sent, read as they went; empty when unknown
    // or when they were not the file's own (an encrypted copy).
    QString sentHash;
    ModelItemStatus status;
    QList<int> children;
    bool selected = false;
    bool replacesDocument = false;
    bool replacesReservation = false;
    QVector<QVariant> metaData;
    QList<RepositoryLinkSettings> repositoryLinks;
    QString folderType;
    // Set when the local name had to differ from the remote one (a working
    // copy of a document whose name is no usable file name).
    QString remoteName;

private:
    enum class Kind : char { Unknown, Dir, File, Other };
    Kind fileKind() const;

    QString path;
    mutable Kind kind = Kind::Unknown;
    int metaDataColumnCount() const { return qMax(metaDataColumns, metaData.size()); }

    int metaDataColumns = 0;

    template<typename T>
    UploadItem &set(T &field, T value)
    {
        field = std::move(value);
        return *this;
    }
};

Q_DECLARE_METATYPE(UploadItem)

// An upload list: its entries in one block, not one block each.
using UploadList = QVector<UploadItem>;
