#include "synch/SynchValidationPass.h"

#include "rest/Rest.h"
#include "rest/RestException.h"
#include "synch/SynchSignIn.h"

const SynchValidationPass::Remote &SynchValidationPass::remote(const QString &folderID)
{
    auto it = m_remotes.find(folderID);
    if (it != m_remotes.end())
        return it.value();
    Remote remote;
    try {
        // No log lines here: another synch's missing folder is not this run's
        // failure, and the own one is reported by the validation's message.
        const std::shared_ptr<Rest> session = m_session ? m_session : requireSynchSession();
        remote.folder = session->getFolder(folderID.toInt());
        if (remote.folder.id != 0) {
            remote.project = session->getProject(remote.folder.getProjectId());
            remote.path = remote.project.name + QLatin1Char('/') + remote.folder.getPath();
        }
    } catch (const RestException &) {
        // A folder the service refuses to show counts as not found.
        remote = Remote();
    }
    return m_remotes.insert(folderID, remote).value();
}
