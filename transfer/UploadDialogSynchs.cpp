// The upload dialog's "Save this transfer as synch": what it excludes, the
// question at Start when a folder can't be saved, and the synchs saved at
// the end.
#include "UploadDialog.h"

#include "base/Prompts.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/RestObject.h"
#include "synch/SynchRemote.h"
#include "synch/TransferSynchs.h"
#include "transfer/RefusedSynchs.h"
#include "transfer/SynchRecording.h"
#include "transfer/UploadLookup.h"
#include "transfer/UploadThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <easylogging++.h>

namespace {

const QString synchExclusionText =
        QStringLiteral("An encrypted or \"DWG only\" upload can't be saved as a synch: a later "
                       "synch run would send the plain files or the files left out.");

} // namespace

void UploadDialog::synchChkBoxStateChanged(int state)
{
    if (state == Qt::Checked) {
        if (!documentsCheckBox->isChecked())
            documentsCheckBox->setChecked(true);
        documentsCheckBox->setEnabled(false);
        if (!defaultsCheckBox->isChecked())
            defaultsCheckBox->setChecked(true);
        defaultsCheckBox->setEnabled(false);
    } else {
        documentsCheckBox->setEnabled(true);
        defaultsCheckBox->setEnabled(true);
    }
    updateSynchExclusion();
}

void UploadDialog::updateSynchExclusion()
{
    // An encrypted or "DWG only" upload and a synch exclude each other.
    const bool running = okButton && okButton->text() != startText;
    if (running)
        return;
    const bool synch = synchCheckBox->isChecked();
    const bool dwgOnly = dwgOnlyCheckBox && dwgOnlyCheckBox->isChecked();
    const bool encrypted = encryptionCheckBox->isChecked();
    synchCheckBox->setEnabled(!dwgOnly && !encrypted);
    synchCheckBox->setToolTip(dwgOnly || encrypted ? synchExclusionText : QString());
    encryptionCheckBox->setEnabled(!synch);
    encryptionCheckBox->setToolTip(synch ? synchExclusionText : QString());
    // The key's box goes with the encryption it belongs to.
    showEncryptionKeyCheckBox->setEnabled(!synch);
    showEncryptionKeyCheckBox->setToolTip(synch ? synchExclusionText : QString());
    if (dwgOnlyCheckBox) {
        dwgOnlyCheckBox->setEnabled(!synch);
        dwgOnlyCheckBox->setToolTip(synch ? synchExclusionText : QString());
    }
}

// Before anything is sent: a dropped folder whose synch would be refused is
// named now, and the upload starts without the synch or not at all.
bool UploadDialog::synchAllowsStart()
{
    synchLeftOut.clear();
    if (!synchCheckBox->isChecked())
        return true;
    QList<TransferSynchs::Refusal> refused;
    const QList<TransferSynchs::UploadedFolder> planned = plannedSynchFolders();
    try {
        const std::shared_ptr<Rest> session = rest.hold();
        if (!session)
            return false;
        SynchRemote checks(session);
        refused = TransferSynchs::uploadSynchRefusals(planned, *destination, checks);
        keepLocated(checks, planned);
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Checking the synch before the upload: " << text.log;
        if (text.kind != FailureText::Kind::SessionLost)
            Prompts::warning(text.user);
        return false;
    }
    if (!RefusedSynchs::startWithoutSynch(refused))
        return false;
    // Only the folders named go without their synchs.
    synchLeftOut = RefusedSynchs::folders(refused);
    if (!refused.isEmpty() && refused.size() >= planned.size())
        synchCheckBox->setChecked(false);
    return true;
}

// What the check at Start found of the dropped folders the service has:
// the end's check asks only for the saved synchs' again.
void UploadDialog::keepLocated(const SynchRemote &checks,
                               const QList<TransferSynchs::UploadedFolder> &planned)
{
    QList<int> ids;
    for (const TransferSynchs::UploadedFolder &folder : planned) {
        if (folder.remote)
            ids << folder.remote->id;
    }
    remote->keepLocated(checks, ids);
}

// The dropped folders with the remote folders of their names the
// preparation found; those without one are made by the upload.
QList<TransferSynchs::UploadedFolder> UploadDialog::plannedSynchFolders() const
{
    QList<TransferSynchs::UploadedFolder> folders;
    for (const QFileInfo &local : droppedFolders) {
        TransferSynchs::UploadedFolder folder{local, std::nullopt};
        for (const UploadItem &item : uploadItems) {
            if (item.parentIndex < 0 && item.remoteFolderId > 0 && item.getFileInfo() == local) {
                folder.remote = RestFolder();
                folder.remote->id = item.remoteFolderId;
            }
        }
        folders << folder;
    }
    return folders;
}

void UploadDialog::saveAsSynchs()
{
    // Refused before Start as well; checked again since a synch run would
    // send the plain files or the files left out.
    if (uploadThread->isEncrypting() || (dwgOnlyCheckBox && dwgOnlyCheckBox->isChecked())) {
        LOG(WARNING) << "Encrypted or DWG only upload not saved as synch";
        return;
    }
    // Held while asked: a prompt of the request may see the session closed.
    const std::shared_ptr<Rest> session = rest.hold();
    if (!session)
        return;
    const std::optional<QList<RestFolder>> remoteFolders =
            TransferSynchs::uploadDestinationFolders(*destination, session);
    if (!remoteFolders)
        return;
    const int statusIndex = defaultStatusComboBox->currentIndex();
    const QString statusId = statusIndex >= 0 && statusIndex < documentStatuses.size()
            ? QString::number(documentStatuses.at(statusIndex).id)
            : QStringLiteral("0");
    QList<TransferSynchs::UploadedFolder> folders;
    for (const QFileInfo &local : qAsConst(droppedFolders)) {
        if (!RefusedSynchs::isLeftOut(local.canonicalFilePath(), synchLeftOut))
            folders << TransferSynchs::UploadedFolder{
                    local, UploadLookup::findFolder(*remoteFolders, local.fileName())};
    }
    // The checks ask the service here; the state of the files and the
    // synchs are recorded on the pool, the window busy until then.
    SynchRemote checks(session);
    remote->handLocated(checks);
    TransferSynchs::Plan plan = TransferSynchs::planUploadSynchs(
            folders, RefusedSynchs::filesKept(uploadedFiles(), synchLeftOut, true), statusId,
            defaultDescriptionEdit->text(), checks);
    okButton->setText(RefusedSynchs::recordingText);
    okButton->setEnabled(false);
    SynchRecording *recording = SynchRecording::start(std::move(plan));
    connect(recording, &SynchRecording::ended, this, [this] {
        okButton->setText(closeText);
        okButton->setEnabled(true);
    });
}

// The entries that were uploaded, as the original files.
QList<TransferSynchs::TransferredFile> UploadDialog::uploadedFiles() const
{
    QList<TransferSynchs::TransferredFile> files;
    for (const UploadItem &item : uploadItems) {
        if (item.status.status == Utils::MODELSTATUS::SUCCESS)
            files << TransferSynchs::TransferredFile{item.getFileInfo(),     item.documentId,
                                                     item.revisionId,        item.description,
                                                     item.documentStatus.id, item.sentHash};
    }
    return files;
}
