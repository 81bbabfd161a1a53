#pragma once

#include "rest/RestFolder.h"
#include "rest/RestProject.h"

#include <QHash>
#include <QString>

#include <memory>
#include <utility>

class Rest;

// Remote folders and projects looked up once per validation pass.
class SynchValidationPass
{
public:
    // Looks up through session, held for the pass, or the synch session when
    // none is given.
    explicit SynchValidationPass(std::shared_ptr<Rest> session = nullptr)
        : m_session(std::move(session))
    { }

    struct Remote
    {
        RestFolder folder;
        RestProject project;
        QString path; // project name + "/" + folder path
    };
    const Remote &remote(const QString &folderID);

private:
    std::shared_ptr<Rest> m_session;
    QHash<QString, Remote> m_remotes;
};
