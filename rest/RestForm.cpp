/*
 * Builds forms and filters their field lists. setFields drops field types listed as carrying no
 * data. It records whether a dropped document link pointed at a revision, then sums the remaining
 * fields' column counts into columnCount. toString appends each field's own text.
 */
#include "RestForm.h"

// Stores the fields unfiltered and leaves columnCount untouched; only setFields filters and
// counts.
RestForm::RestForm(QString objectType, int id, QString name, int folderId, int authorId,
                   QList<RestFormField> fields)
    : RestObject(std::move(objectType), id, std::move(name), 0), folderId(folderId),
      authorId(authorId), fields(std::move(fields))
{ }

void RestForm::setFields(QList<RestFormField> value)
{
    // Type names are compared case-sensitively, so "image" is kept as an ordinary field.
    static const QStringList withoutMetadata = {
            QStringLiteral("IMAGE"),           QStringLiteral("TITLE"),
            QStringLiteral("TABLE"),           QStringLiteral("COUNTER"),
            QStringLiteral("CALCULATION"),     QStringLiteral("DOCUMENT"),
            QStringLiteral("DOCUMENTREVISION")};
    // erase returns the next element, so the iterator advances only when nothing is removed.
    for (auto it = value.begin(); it != value.end();) {
        const QString &type = it->formFieldType;
        if (!withoutMetadata.contains(type)) {
            ++it;
            continue;
        }
        // Only these two types affect linkToRevision, and the later one in the list wins. For
        // example, [TEXT, DOCUMENT, DATE, DOCUMENTREVISION] leaves [TEXT, DATE] with
        // linkToRevision true. With neither type present the flag keeps its old value.
        if (type == QLatin1String("DOCUMENT"))
            linkToRevision = false;
        else if (type == QLatin1String("DOCUMENTREVISION"))
            linkToRevision = true;
        it = value.erase(it);
    }
    fields = value;
    // columnCount is reset before summing, so calling setFields twice does not double it.
    columnCount = 0;
    for (const RestFormField &field : qAsConst(fields))
        columnCount += field.getColumnCount();
}

QString RestForm::toString() const
{
    QString text = baseText() + QStringLiteral("\nFolderID: ") + QString::number(folderId) +
            QStringLiteral("\nAuthorID: ") + QString::number(authorId) +
            QStringLiteral("\nFields: ");
    // Fields are concatenated with no separator between them.
    for (const RestFormField &field : fields)
        text += field.toString();
    return text + QLatin1Char('\n');
}
