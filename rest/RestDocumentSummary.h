#pragma once

#include "RestDocument.h"

#include <QString>

// What a synch compares of one listed document. A large folder's listing is
// held as these rather than as whole documents.
class RestDocumentSummary
{
public:
    RestDocumentSummary() = default;
    explicit RestDocumentSummary(const RestDocument &document)
        : id(document.id), revisionId(document.revisionId), statusId(document.statusId),
          size(document.size), name(document.name), description(document.description)
    { }

    // The document with these fields, the others left empty.
    RestDocument document() const
    {
        RestDocument result;
        result.objectType = QStringLiteral("Document");
        result.id = id;
        result.revisionId = revisionId;
        result.statusId = statusId;
        result.size = size;
        result.name = name;
        result.description = description;
        return result;
    }

    int id = 0;
    int revisionId = 0;
    int statusId = 0;
    double size = 0; // as listed: what its download may not pass
    QString name;
    QString description;
};
