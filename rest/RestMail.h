/*
 * Declares a mail message as a plain value that holds its author, recipients and attachments both
 * as ids and as full objects.
 */
#pragma once

#include "RestContact.h"
#include "RestDocument.h"
#include "RestObject.h"

#include <QDateTime>
#include <QList>

// One message of a mail folder. The subject lives in `subject`; the base
// name stays empty.
class RestMail : public RestObject
{
public:
    RestMail() = default;
    RestMail(QString objectType, int id, QString name, int folderId, int authorId, int priority,
             QDateTime date, QString subject, QString body, QList<int> toIds, QList<int> ccIds,
             QList<int> attachmentIds, RestContact author, QList<RestContact> to,
             QList<RestContact> cc, QList<RestDocument> attachments);

    int folderId = 0;
    int authorId = 0;
    int priority = 0;
    QDateTime date;
    QString subject;
    QString body;
    // Ids of the To recipients; the to list holds the contact objects for them when those were
    // supplied.
    QList<int> toIds;
    QList<int> ccIds;
    // Attachment ids, kept apart from the attachments list, which holds the document objects
    // themselves.
    QList<int> attachmentIds;
    RestContact author;
    QList<RestContact> to;
    QList<RestContact> cc;
    QList<RestDocument> attachments;
};
