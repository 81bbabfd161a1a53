// The download dialog's "Save this transfer as synch": the question at
// Start when a folder can't be saved, and the synchs saved at the end.
#include "transfer/DownloadDialog.h"

#include "base/FileNames.h"
#include "rest/Rest.h"
#include "synch/TransferSynchs.h"
#include "transfer/DownloadThread.h"
#include "transfer/RefusedSynchs.h"
#include "transfer/SynchRecording.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

// Before anything is fetched: a folder whose synch would be refused is named
// now, and the download starts without the synch or not at all.
bool DownloadDialog::synchAllowsStart()
{
    synchLeftOut.clear();
    if (!synchChkBox->isChecked())
        return true;
    // Held while asked; without it the synchs' own session checks them.
    SynchRemote checks(session.hold());
    const QList<TransferSynchs::Refusal> refused =
            TransferSynchs::downloadSynchRefusals(folders, withSlash(localPath), checks);
    QList<int> ids;
    for (const RestFolder &folder : qAsConst(folders))
        ids << folder.id;
    remote->keepLocated(checks, ids);
    if (!RefusedSynchs::startWithoutSynch(refused))
        return false;
    // Only the folders named go without their synchs.
    synchLeftOut = RefusedSynchs::folders(refused);
    if (!refused.isEmpty() && refused.size() >= folders.size())
        synchChkBox->setChecked(false);
    return true;
}

// The checks ask the service here; the state of the files and the synchs
// are recorded on the pool, the window busy until then.
void DownloadDialog::saveAsSynchs()
{
    // Held while asked; without it the synchs' own session checks them.
    SynchRemote checks(session.hold());
    remote->handLocated(checks);
    QList<RestFolder> kept;
    for (const RestFolder &folder : qAsConst(folders)) {
        if (!RefusedSynchs::isLeftOut(localPath + Utils::sanitizeFileName(folder.name),
                                      synchLeftOut))
            kept << folder;
    }
    TransferSynchs::Plan plan = TransferSynchs::planDownloadSynchs(
            kept, localPath, listChkBox->isChecked(),
            RefusedSynchs::filesKept(downloadedFiles(), synchLeftOut, false), checks);
    okBtn->setText(RefusedSynchs::recordingText);
    okBtn->setEnabled(false);
    SynchRecording *recording = SynchRecording::start(std::move(plan));
    connect(recording, &SynchRecording::ended, this, [this] {
        okBtn->setText(QStringLiteral("Close"));
        okBtn->setEnabled(true);
    });
}

// The worker's own record says how each entry ended and which file it left:
// for a decrypted container that is the decrypted file.
QList<TransferSynchs::TransferredFile> DownloadDialog::downloadedFiles() const
{
    const QVector<ModelItemStatus> statuses = thread->itemStatuses();
    const QVector<QString> ended = thread->itemFiles();
    const QVector<QString> hashes = thread->itemHashes();
    QList<TransferSynchs::TransferredFile> files;
    for (int i = 0; i < items.size() && i < statuses.size(); ++i) {
        const DownloadItem &item = items.at(i);
        if (item.type != QLatin1String("Document") ||
            statuses.at(i).status != Utils::MODELSTATUS::SUCCESS || ended.value(i).isEmpty())
            continue;
        files << TransferSynchs::TransferredFile{
                QFileInfo(ended.at(i)),
                item.id,
                item.lastRevisionId,
                item.description,
                TransferSynchs::statusId(statusNames.value(item.projectId), item.statusName),
                hashes.value(i)};
    }
    return files;
}
