#pragma once

#include "rest/RestDocument.h"
#include "rest/RestDocumentSummary.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// The documents of one remote folder, found by id or by name in constant
// time. Where two share a name or an id, the first in the list is found.
class SynchDocumentIndex
{
public:
    SynchDocumentIndex() = default;
    explicit SynchDocumentIndex(const QList<RestDocument> &documents);
    explicit SynchDocumentIndex(QVector<RestDocumentSummary> documents);

    // An empty document (id 0) when there is none.
    RestDocument byId(int id) const;
    RestDocument byName(const QString &name) const;

private:
    void index();

    QVector<RestDocumentSummary> m_documents;
    QHash<int, int> m_ids;
    QHash<QString, int> m_names;
};
