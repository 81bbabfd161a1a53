#include "browse/UploadDrop.h"

#include "base/ModelItemStatus.h"
#include "rest/Rest.h"
#include "transfer/UploadDialog.h"
#include "transfer/UploadLookup.h"

#include <QDir>

#include <easylogging++.h>

namespace {

// A local path as it may stand in one log line.
QString loggablePath(const QString &path)
{
    QString out;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Why a dropped entry is left out of the upload, or null when it is taken.
QString skipReason(const QFileInfo &entry)
{
    if (entry.isSymLink())
        return QStringLiteral("it is a symbolic link");
    if (entry.isHidden())
        return QStringLiteral("it is hidden");
    if (!entry.isReadable())
        return QStringLiteral("it is not readable");
    return QString();
}

} // namespace

namespace UploadDrop {

void addFileInfoToList(QList<UploadItem> &list, const QFileInfo &entry, int parentIndex,
                       int &fileCount, int &folderCount, const RestDocumentStatus &defaultStatus,
                       const QList<RestDocument> &remoteDocuments,
                       const QList<RestFolder> &remoteFolders, int projectId,
                       const std::shared_ptr<Rest> &rest, QString *localPath)
{
    const QString reason = skipReason(entry);
    if (!reason.isNull()) {
        // Left out as the rules say; the log tells the user why it is missing.
        LOG(WARNING) << "Upload drop skips " << loggablePath(entry.absoluteFilePath()) << ": "
                     << reason;
        return;
    }
    const bool file = entry.isFile();
    QString description;
    if (file) {
        if (const auto document = UploadLookup::findDocument(remoteDocuments, entry.fileName()))
            description = document->description;
    }
    list << UploadItem::of(entry)
                    .withDocumentStatus(file ? defaultStatus : RestDocumentStatus(0, QString(), 0))
                    .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
                    .withDescription(description)
                    .withParentIndex(parentIndex)
                    .withSelected(true);
    if (list.size() == 1 && localPath)
        *localPath = file ? entry.canonicalPath() : entry.canonicalFilePath();
    const int index = list.size() - 1;
    if (parentIndex != -1)
        list[parentIndex].addChild(index);
    if (file) {
        ++fileCount;
        return;
    }
    ++folderCount;
    QList<RestDocument> documents;
    QList<RestFolder> folders;
    if (const auto remote = UploadLookup::findFolder(remoteFolders, entry.fileName())) {
        // Folders without documents answer with nothing, without a request.
        documents = rest->getFolderDocuments(*remote);
        folders = rest->getFolders(projectId, remote->id);
    }
    // Hidden entries are listed too, so that the builder logs them as it skips them.
    const QFileInfoList content =
            QDir(entry.canonicalFilePath())
                    .entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks |
                                           QDir::NoDotAndDotDot | QDir::Hidden,
                                   QDir::Name);
    for (const QFileInfo &child : content) {
        addFileInfoToList(list, child, index, fileCount, folderCount, defaultStatus, documents,
                          folders, projectId, rest, localPath);
    }
}

void openUploadDialog(const UploadDropRequest &request, const SessionHandle &session)
{
    UploadDialog dialog(request.destination.get(), request.items, request.folderCount,
                        request.fileCount, request.destinationText, request.statuses, session,
                        request.droppedFolders, nullptr);
    dialog.setMinimumSize(836, 408);
    dialog.exec();
}

} // namespace UploadDrop
