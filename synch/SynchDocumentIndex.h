#pragma once

#include "rest/RestDocument.h"

#include <QHash>
#include <QList>
#include <QString>

// The documents of one remote folder, found by id or by name in constant
// time. Where two share a name or an id, the first in the list is found.
class SynchDocumentIndex
{
public:
    SynchDocumentIndex() = default;
    explicit SynchDocumentIndex(const QList<RestDocument> &documents);

    // An empty document (id 0) when there is none.
    RestDocument byId(int id) const;
    RestDocument byName(const QString &name) const;

private:
    QList<RestDocument> m_documents;
    QHash<int, int> m_ids;
    QHash<QString, int> m_names;
};
