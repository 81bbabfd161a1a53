/*
 * Builds a document or a revision and renders it as debug text or as JSON. The debug text starts
 * with the base object's text and adds one "Label: value" line per document field. JSON is
 * delegated to JSONWriter. sizeText formats the size the same way for both outputs.
 */
#include "RestDocument.h"

#include "JSONWriter.h"

// Zero is passed as RestObject's fourth argument, the count that folders fill with their folder
// and item counts. The remaining arguments move or copy into same-named fields.
RestDocument::RestDocument(QString objectType, int id, QString name, int nrRevisions, int folderId,
                           QString description, int authorId, QDateTime uploaded, int revisionNr,
                           int revisionId, double size, int statusId, int conversionStatus,
                           int nrViews, int checkedOutById, QString checkedOutOn, int lastRevision,
                           QString revisionName)
    : RestObject(std::move(objectType), id, std::move(name), 0), nrRevisions(nrRevisions),
      folderId(folderId), authorId(authorId), revisionNr(revisionNr), revisionId(revisionId),
      statusId(statusId), conversionStatus(conversionStatus), nrViews(nrViews),
      checkedOutById(checkedOutById), lastRevision(lastRevision), size(size),
      description(std::move(description)), checkedOutOn(std::move(checkedOutOn)),
      revisionName(std::move(revisionName)), uploaded(std::move(uploaded))
{ }

// Uses the 'g' format with 6 significant digits. For example, 1024 gives "1024", 1234567 gives
// "1.23457e+06", and 0.5 gives "0.5".
QString RestDocument::sizeText(double size)
{
    return QString::number(size, 'g', 6);
}

// Values are joined raw, so a description or revision name holding a newline breaks the
// one-line-per-field layout. An invalid uploaded date prints as an empty value. The text always
// ends with a newline.
QString RestDocument::toString() const
{
    return baseText() + QStringLiteral("\nChildcount: ") + QString::number(childCount) +
            QStringLiteral("\nNrRevisions: ") + QString::number(nrRevisions) +
            QStringLiteral("\nFolderId: ") + QString::number(folderId) +
            QStringLiteral("\nDescription: ") + description + QStringLiteral("\nAuthorId: ") +
            QString::number(authorId) + QStringLiteral("\nUploaded: ") +
            uploaded.toString(Qt::ISODate) + QStringLiteral("\nRevisionNr: ") +
            QString::number(revisionNr) + QStringLiteral("\nRevisionId: ") +
            QString::number(revisionId) + QStringLiteral("\nSize: ") + sizeText(size) +
            QStringLiteral("\nStatusId: ") + QString::number(statusId) +
            QStringLiteral("\nConvStatus: ") + QString::number(conversionStatus) +
            QStringLiteral("\nNrViews: ") + QString::number(nrViews) +
            QStringLiteral("\nCheckedOutById: ") + QString::number(checkedOutById) +
            QStringLiteral("\nCheckedOutOn: ") + checkedOutOn + QStringLiteral("\nLastRevision: ") +
            QString::number(lastRevision) + QStringLiteral("\nRevisionName: ") + revisionName +
            QLatin1Char('\n');
}

// Builds no text itself; JSONWriter::restDocumentToJson produces it from this object.
QString RestDocument::toJson() const
{
    return JSONWriter::restDocumentToJson(*this);
}
