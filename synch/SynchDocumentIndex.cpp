/*
 * Finds a folder's documents by id or by name through two hashes that hold positions into one
 * vector of summaries. A full RestDocument is built only for the document a lookup finds.
 */
#include "synch/SynchDocumentIndex.h"

SynchDocumentIndex::SynchDocumentIndex(const QList<RestDocument> &documents)
{
    m_documents.reserve(documents.size());
    for (const RestDocument &document : documents)
        m_documents.append(RestDocumentSummary(document));
    index();
}

SynchDocumentIndex::SynchDocumentIndex(QVector<RestDocumentSummary> documents)
    : m_documents(std::move(documents))
{
    index();
}

void SynchDocumentIndex::index()
{
    m_ids.reserve(m_documents.size());
    m_names.reserve(m_documents.size());
    for (int i = 0; i < m_documents.size(); ++i) {
        const RestDocumentSummary &document = m_documents.at(i);
        // The contains checks keep the first position for a repeated id or name: ids 5, 5 at
        // positions 0 and 1 leave 5 mapped to 0.
        if (!m_ids.contains(document.id))
            m_ids.insert(document.id, i);
        if (!m_names.contains(document.name))
            m_names.insert(document.name, i);
    }
}

RestDocument SynchDocumentIndex::byId(int id) const
{
    // A position of -1 marks an unknown id and gives the empty document.
    const int at = m_ids.value(id, -1);
    return at < 0 ? RestDocument() : m_documents.at(at).document();
}

RestDocument SynchDocumentIndex::byName(const QString &name) const
{
    const int at = m_names.value(name, -1);
    return at < 0 ? RestDocument() : m_documents.at(at).document();
}
