#pragma once

#include "AccessTokenInfo.h"
#include "AuthenticationInfo.h"
#include "DiscoveryInfo.h"
#include "RestContact.h"
#include "RestDocument.h"
#include "RestDocumentStatus.h"
#include "RestDocumentSummary.h"
#include "RestFolder.h"
#include "RestFolderAccess.h"
#include "RestForm.h"
#include "RestFormField.h"
#include "RestFormFieldOption.h"
#include "RestFormRecord.h"
#include "RestFormRecordField.h"
#include "RestMail.h"
#include "RestObject.h"
#include "RestProject.h"
#include "RestRepositoryLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

// Turns service answers into model objects (JSONWriter goes the other way).
// Stateless.
//
// The list and lookup readers, the upload's reader and the "Result" readers
// that callers act on (requireResult, demandResult) take an answer only as
// UTF-8 JSON as RFC 8259 writes it, with no key twice in one object and a
// JSON object at the top; anything else throws UnreadableAnswerException and
// is never read as an empty envelope. The list readers take the answer as
// UTF-8 bytes (left as they are) or as text, and parse its elements one at a
// time (ModelReader), so a large answer costs little more than its own
// bytes. An answer without "Items" is an empty list, unless its "Result" is
// "Error" (any letter case): that is the service's refusal and throws
// RestException. An "Items" that isn't an array, or an element that fails
// its list's rule (ItemRule: what the callers act on), fails the whole
// answer, its reason naming the element. Both exceptions carry the body as
// a status-200 answer, the only kind the session hands them. The envelope
// readers for display (parseResult, parseMessage, ...), the sign-in and
// drag-payload readers never throw: they give an empty result when the body
// does not hold what they look for.
class JSONParser
{
public:
    // Answer envelope
    static QString parseResult(const QString &body);
    static QString parseMessage(const QString &body);
    static QString parseErrorMessage(const QString &body);
    static QString getStringValue(const QString &body, const QString &key);
    static QJsonArray getDetailsArray(const QString &body);
    static QJsonArray getItemsArray(const QJsonDocument &document);
    static QJsonArray getRevisionsArray(const QJsonDocument &document);

    // Sign-in records
    static std::optional<AccessTokenInfo> parseAccessTokenInfo(const QString &body);
    static std::optional<AuthenticationInfo> parseAuthenticationInfo(const QString &body);
    static std::optional<DiscoveryInfo> parseDiscoveryInfo(const QString &body);

    // List and lookup readers
    static QList<RestProject> parseProjects(const QByteArray &body);
    static QList<RestProject> parseProjects(const QString &body);
    static QList<RestFolder> parseFolders(const QByteArray &body);
    static QList<RestFolder> parseFolders(const QString &body);
    static QList<RestDocument> parseDocuments(const QByteArray &body);
    static QList<RestDocument> parseDocuments(const QString &body);
    // The documents of a listing given as raw UTF-8, kept as summaries; the
    // bytes are released once parsed. False (bytes untouched) when the
    // listing's result is an error; throws UnreadableAnswerException (bytes
    // untouched) for a listing the list readers would not read either.
    static bool parseDocumentSummaries(QByteArray &bytes, QVector<RestDocumentSummary> *documents);
    // The "Result" of an answer given as raw UTF-8; empty for one that isn't
    // an envelope.
    static QString resultOf(const QByteArray &bytes);
    // The "Result" of an answer whose "Result" the caller acts on.
    static QString requireResult(const QByteArray &bytes);
    static QString requireResult(const QString &body);
    // The "Result" the request engine reads from a status-200 answer to tell
    // a multi-factor demand: empty for a body that is no JSON object by any
    // reading (a logon's text, a page); one that reads as an object only
    // leniently (a key twice, ...) can't tell it and throws.
    static QString demandResult(const QByteArray &bytes);
    static QString demandResult(const QString &body);
    static QList<RestDocument> parseFolderDocuments(const QByteArray &body,
                                                    const RestFolder *folder);
    static QList<RestDocument> parseFolderDocuments(const QString &body, const RestFolder *folder);
    // The document the metadata post's answer names; none when its "Items"
    // is empty or absent.
    static std::optional<RestDocument> parseUploadedDocument(const QString &body);
    static QList<RestDocument> parseRevisions(const QByteArray &body, const int &folderId,
                                              const int &documentId);
    static QList<RestDocument> parseRevisions(const QString &body, const int &folderId,
                                              const int &documentId);
    static std::optional<RestContact> parseContact(const QByteArray &body);
    static std::optional<RestContact> parseContact(const QString &body);
    static QList<RestDocumentStatus> parseDocumentStatuses(const QByteArray &body);
    static QList<RestDocumentStatus> parseDocumentStatuses(const QString &body);
    static QList<RestMail> parseMails(const QByteArray &body);
    static QList<RestMail> parseMails(const QString &body);

    // Single objects of the drag payload
    static RestProject parseProject(const QString &text);
    static RestFolder parseFolder(const QString &text);
    static RestDocument parseDocument(const QString &text);
    static void parseProjectPath(const QString &text, int *projectId, QString *path);

    // Forms, form records and repository links
    static QList<RestRepositoryLink> parseRepositoryLinks(const QByteArray &body);
    static QList<RestRepositoryLink> parseRepositoryLinks(const QString &body);
    static QList<RestForm> parseMetaDataFormsFromRepositoryLinks(const QByteArray &body);
    static QList<RestForm> parseMetaDataFormsFromRepositoryLinks(const QString &body);
    static std::optional<RestFormRecord> parseFormRecord(const QByteArray &body);
    static std::optional<RestFormRecord> parseFormRecord(const QString &body);
};
