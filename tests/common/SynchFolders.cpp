/*
 * Each make() builds both temporary folders anew and points the program's configuration folder at
 * the second one. clear() deletes both.
 */
#include "SynchFolders.h"

#include "base/Globals.h"

bool SynchFolders::make()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !m_config->isValid())
        return false;
    Globals::setConfigFolder(m_config->path());
    return true;
}

void SynchFolders::clear()
{
    m_dir.reset();
    m_config.reset();
}
