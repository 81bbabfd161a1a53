/*
 * Builds a link whose object type is always REPOSITORYLINK; its id and name are set later.
 */
#include "RestRepositoryLink.h"

RestRepositoryLink::RestRepositoryLink()
    : RestObject(QStringLiteral("REPOSITORYLINK"), 0, QString(), 0)
{ }
