/*
 * Builds a mail from its parts. The recipients and attachments come both as ids and as objects,
 * and both are kept as given without checking that they match. The child count is always zero.
 */
#include "RestMail.h"

RestMail::RestMail(QString objectType, int id, QString name, int folderId, int authorId,
                   int priority, QDateTime date, QString subject, QString body, QList<int> toIds,
                   QList<int> ccIds, QList<int> attachmentIds, RestContact author,
                   QList<RestContact> to, QList<RestContact> cc, QList<RestDocument> attachments)
    : RestObject(std::move(objectType), id, std::move(name), 0), folderId(folderId),
      authorId(authorId), priority(priority), date(std::move(date)), subject(std::move(subject)),
      body(std::move(body)), toIds(std::move(toIds)), ccIds(std::move(ccIds)),
      attachmentIds(std::move(attachmentIds)), author(std::move(author)), to(std::move(to)),
      cc(std::move(cc)), attachments(std::move(attachments))
{ }
