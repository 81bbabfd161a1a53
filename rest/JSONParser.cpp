/*
 * Reads service answers into model records along two paths. The lenient readers (envelope fields,
 * sign-in records, drag payload) go through openBody, which falls back to an empty object, so a
 * missing key gives an empty string, an empty array or nullopt. The list and lookup readers build
 * an AnswerEnvelope over the bytes and call requireItems before walking its elements. ItemRule
 * checks each element before ModelReader turns it into a record, and the defaulted fields are
 * logged once per answer. The QString overloads at the end convert through
 * AnswerEnvelope::answerBytes and call the byte readers, so both forms share one set of rules.
 */
#include "JSONParser.h"

#include "AnswerEnvelope.h"
#include "ItemRule.h"
#include "ListingScan.h"
#include "ModelReader.h"
#include "RestException.h"
#include "UnreadableAnswerException.h"

#include <easylogging++.h>

namespace {

// A body that is empty, not JSON, or not an object at the top reads as {}.
QJsonObject openBody(const QString &body)
{
    // A body that startsWithMark accepts is turned away before it is converted to bytes, so it
    // never reaches the JSON parser.
    if (AnswerEnvelope::startsWithMark(body))
        return QJsonObject();
    const QByteArray bytes = AnswerEnvelope::utf8(body);
    // Only bytes that ListingScan reports as an object at the top reach QJsonDocument::fromJson.
    // If that parse still fails, object() of the null document is empty, so the fallback holds
    // either way.
    if (!ListingScan(bytes, false).isObject)
        return QJsonObject();
    return QJsonDocument::fromJson(bytes).object();
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Token lifetimes: only a positive whole JSON number counts.
int positiveInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    // toInt(0) returns 0 for a double that is not whole or does not fit an int. So 3600 reads as
    // 3600, while 3600.5, -5 and the string "3600" all read as 0.
    const int number = value.toInt(0);
    return number > 0 ? number : 0;
}

// Runs a reader over every "Items" element of a body that the rule keeps.
template<typename T, typename Reader>
QList<T> readItems(const QByteArray &body, const ItemRule &rule, Reader reader)
{
    QList<T> result;
    const AnswerEnvelope answer(body);
    // This is called before any element is read, so if it throws, nothing has been appended.
    answer.requireItems();
    ItemRule::Defaulted defaulted;
    int number = 0;
    for (const QJsonValue &item : answer) {
        // number is 1-based and counts every element, kept or not, so the index given to check is
        // the element's position in Items. An element for which check returns false is skipped,
        // not read.
        if (rule.check(body, item, ++number, &defaulted))
            result.append(reader(item.toObject()));
    }
    // The defaulted fields gathered over all elements are logged once, after the loop.
    defaulted.log();
    return result;
}

// Plan.dwg (B) with revision B is shown as Plan (rev B).dwg.
QString revisionDisplayName(const QString &name, const QString &revisionName)
{
    // Trace for "Plan.dwg (B)" with revision B: the last '(' is at 9, left(9).trimmed() gives
    // "Plan.dwg", the dot at 4 takes " (rev B)", and the result is "Plan (rev B).dwg". A name with
    // no '(' comes back unchanged. A name with no dot loses its bracketed part and gets no
    // revision text.
    const int open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return name;
    QString result = name.left(open).trimmed();
    const int dot = result.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        result.insert(dot, QStringLiteral(" (rev ") + revisionName + QLatin1Char(')'));
    return result;
}

} // namespace

// ---- Answer envelope -------------------------------------------------------

QString JSONParser::getStringValue(const QString &body, const QString &key)
{
    // QJsonValue::toString gives an empty string for a missing key and for any value that is not a
    // string.
    return stringOf(openBody(body), key);
}

QString JSONParser::parseResult(const QString &body)
{
    return getStringValue(body, QStringLiteral("Result"));
}

QString JSONParser::parseMessage(const QString &body)
{
    const QJsonObject object = openBody(body);
    // A top-level "Message" wins even when it is empty or not a string. In that case the result is
    // empty and "Details" is not consulted.
    if (object.contains(QLatin1String("Message")))
        return stringOf(object, QStringLiteral("Message"));
    if (object.contains(QLatin1String("Details"))) {
        const QJsonArray details = object.value(QLatin1String("Details")).toArray();
        if (details.isEmpty())
            return QString();
        // Only the first element of "Details" is read; the others are ignored.
        return stringOf(details.first().toObject(), QStringLiteral("Message"));
    }
    return QString();
}

QString JSONParser::parseErrorMessage(const QString &body)
{
    // Only a "Result" of ERROR in any letter case ("Error", "error") yields a message. Any other
    // result, or none, gives an empty string.
    if (getStringValue(body, QStringLiteral("Result"))
                .compare(QLatin1String("ERROR"), Qt::CaseInsensitive) != 0)
        return QString();
    // Here the first "Details" message is preferred over the top-level one, which is the reverse
    // of parseMessage's order. Each helper call reparses the body.
    const QJsonArray details = getDetailsArray(body);
    if (!details.isEmpty()) {
        const QJsonObject first = details.first().toObject();
        if (first.contains(QLatin1String("Message")))
            return stringOf(first, QStringLiteral("Message"));
    }
    return getStringValue(body, QStringLiteral("Message"));
}

QJsonArray JSONParser::getDetailsArray(const QString &body)
{
    return openBody(body).value(QLatin1String("Details")).toArray();
}

QJsonArray JSONParser::getItemsArray(const QJsonDocument &document)
{
    // A document that is not an object gives an empty object, and so an empty array.
    return document.object().value(QLatin1String("Items")).toArray();
}

QJsonArray JSONParser::getRevisionsArray(const QJsonDocument &document)
{
    const QJsonArray items = getItemsArray(document);
    if (items.isEmpty())
        return QJsonArray();
    // Only the first item's "Revisions" is read.
    return items.first().toObject().value(QLatin1String("Revisions")).toArray();
}

// ---- Sign-in records -------------------------------------------------------

std::optional<AccessTokenInfo> JSONParser::parseAccessTokenInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    AccessTokenInfo info;
    info.accessToken = stringOf(object, QStringLiteral("access_token"));
    // Only access_token is required. A missing id or refresh token stays empty, and a missing or
    // invalid lifetime stays 0.
    if (info.accessToken.isEmpty())
        return std::nullopt;
    info.idToken = stringOf(object, QStringLiteral("id_token"));
    info.refreshToken = stringOf(object, QStringLiteral("refresh_token"));
    info.expiresIn = positiveInt(object, QStringLiteral("expires_in"));
    info.refreshExpiresIn = positiveInt(object, QStringLiteral("refresh_expires_in"));
    return info;
}

std::optional<AuthenticationInfo> JSONParser::parseAuthenticationInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    const QJsonValue methodValue = object.value(QLatin1String("authmethod"));
    if (!methodValue.isString())
        return std::nullopt;
    const QString methodText = methodValue.toString();
    AuthenticationInfo info;
    // The names are matched case-sensitively. Any other text, or a method that is not a string,
    // gives nullopt.
    if (methodText == QLatin1String("OrvaniKeycloak"))
        info.method = AuthenticationMethod::OrvaniKeycloak;
    else if (methodText == QLatin1String("OIDC"))
        info.method = AuthenticationMethod::OIDC;
    else if (methodText == QLatin1String("OpenID"))
        info.method = AuthenticationMethod::OpenID;
    else
        return std::nullopt;
    info.authUrl = stringOf(object, QStringLiteral("authurl"));
    // authurl is required; discoveryUrl may be empty.
    if (info.authUrl.isEmpty())
        return std::nullopt;
    info.discoveryUrl = stringOf(object, QStringLiteral("discoveryUrl"));
    return info;
}

std::optional<DiscoveryInfo> JSONParser::parseDiscoveryInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    DiscoveryInfo info;
    info.authorizationEndpoint = stringOf(object, QStringLiteral("authorization_endpoint"));
    // Both endpoints must be present and non-empty strings, or nothing is returned.
    if (info.authorizationEndpoint.isEmpty())
        return std::nullopt;
    info.tokenEndpoint = stringOf(object, QStringLiteral("token_endpoint"));
    if (info.tokenEndpoint.isEmpty())
        return std::nullopt;
    return info;
}

// ---- List and lookup readers -----------------------------------------------

QList<RestProject> JSONParser::parseProjects(const QByteArray &body)
{
    return readItems<RestProject>(body, ItemRule::projects, &ModelReader::parseRestProject);
}

QList<RestFolder> JSONParser::parseFolders(const QByteArray &body)
{
    QList<RestFolder> folders =
            readItems<RestFolder>(body, ItemRule::folders, &ModelReader::parseRestFolder);
    // Indexes are positions in the kept list, so dropped elements leave no gaps. If the second of
    // three elements fails its rule, the third folder gets index 1.
    for (int i = 0; i < folders.size(); ++i)
        folders[i].setIndex(i);
    return folders;
}

QList<RestDocument> JSONParser::parseDocuments(const QByteArray &body)
{
    return readItems<RestDocument>(body, ItemRule::documents, &ModelReader::parseRestDocument);
}

bool JSONParser::parseDocumentSummaries(QByteArray &bytes, QVector<RestDocumentSummary> *documents)
{
    // The output is cleared first, so the false path returns an empty vector.
    documents->clear();
    try {
        const AnswerEnvelope answer(bytes);
        if (answer.isError())
            return false;
        answer.requireItems();
        // Capacity is reserved for every element, even those the rule drops; the squeeze at the
        // end gives back what was unused.
        documents->reserve(answer.size());
        ItemRule::Defaulted defaulted;
        int number = 0;
        for (const QJsonValue &value : answer) {
            // One document at a time; only what a synch compares is kept.
            if (ItemRule::documents.check(bytes, value, ++number, &defaulted))
                documents->append(ModelReader::parseRestDocumentSummary(value.toObject()));
        }
        defaulted.log();
    } catch (...) {
        // Clearing before rethrowing means a caller never sees a partial list. bytes are not
        // touched on this path.
        documents->clear();
        throw;
    }
    // The bytes are released only after the envelope and its loop are done with them, and only on
    // success.
    bytes = QByteArray();
    documents->squeeze();
    return true;
}

QString JSONParser::resultOf(const QByteArray &bytes)
{
    const ListingScan scan(bytes, false);
    QJsonValue result;
    // Nothing here throws. A missing "Result" leaves a null value, and toString gives an empty
    // string for that and for a non-string "Result". The return value of valueAt is not checked.
    if (scan.hasResult)
        ListingScan::valueAt(bytes, scan.result, &result);
    return result.toString();
}

QString JSONParser::requireResult(const QByteArray &bytes)
{
    // Unlike resultOf, any exception from AnswerEnvelope while reading the bytes propagates to the
    // caller.
    return AnswerEnvelope(bytes, false).result();
}

QString JSONParser::requireResult(const QString &body)
{
    return requireResult(AnswerEnvelope::answerBytes(body));
}

QString JSONParser::demandResult(const QByteArray &bytes)
{
    try {
        return requireResult(bytes);
    } catch (const UnreadableAnswerException &) {
        // No envelope by any reading (a logon's text, a page): nothing is
        // demanded, and the caller decides what the answer means.
        if (!QJsonDocument::fromJson(bytes).isObject())
            return QString();
        // A body that Qt's parser reads as an object but the envelope refuses is rethrown.
        throw;
    }
}

QString JSONParser::demandResult(const QString &body)
{
    try {
        return requireResult(body);
    } catch (const UnreadableAnswerException &) {
        // Same test as the byte overload, on the UTF-8 form of the text.
        if (!QJsonDocument::fromJson(AnswerEnvelope::utf8(body)).isObject())
            return QString();
        throw;
    }
}

QList<RestDocument> JSONParser::parseFolderDocuments(const QByteArray &body,
                                                     const RestFolder *folder)
{
    // A null folder, or one whose type is not exactly "binder", leaves each document's folderId as
    // the answer gave it.
    const bool binder = folder && folder->type == QLatin1String("binder");
    QList<RestDocument> documents =
            readItems<RestDocument>(body, ItemRule::folderItems, &ModelReader::parseRestDocument);
    for (RestDocument &document : documents) {
        if (binder)
            document.folderId = folder->id;
        // Only entries whose objectType is "Revision" get the display name with their revision in
        // it.
        if (document.objectType == QLatin1String("Revision"))
            document.name = revisionDisplayName(document.name, document.revisionName);
    }
    return documents;
}

std::optional<RestDocument> JSONParser::parseUploadedDocument(const QString &body)
{
    const QByteArray bytes = AnswerEnvelope::answerBytes(body);
    const QList<RestDocument> documents =
            readItems<RestDocument>(bytes, ItemRule::uploaded, &ModelReader::parseRestDocument);
    // Only the first kept document is returned; any further ones are ignored.
    if (documents.isEmpty())
        return std::nullopt;
    return documents.first();
}

QList<RestDocument> JSONParser::parseRevisions(const QByteArray &body, const int &folderId,
                                               const int &documentId)
{
    QList<RestDocument> revisions;
    const AnswerEnvelope answer(body);
    answer.requireItems();
    // Empty "Items" means no revisions.
    if (answer.isEmpty())
        return revisions;
    const QJsonValue first = answer.at(0);
    // The first item passes the record rule with index 1 and no collector for defaulted fields.
    // The return value of check is not used.
    ItemRule::record.check(body, first, 1, nullptr);
    const QJsonValue list = first.toObject().value(QLatin1String("Revisions"));
    // A document without a list of revisions has none.
    if (list.isUndefined() || list.isNull())
        return revisions;
    // "Revisions" of any type other than array, null or absent is handed to
    // AnswerEnvelope::unreadable with a reason naming it.
    if (!list.isArray())
        AnswerEnvelope::unreadable(body,
                                   QStringLiteral("its document's \"Revisions\" is not a list"));
    const QJsonArray array = list.toArray();
    ItemRule::Defaulted defaulted;
    int number = 0;
    for (const QJsonValue &value : array) {
        // Each element goes through the revisions rule and is then read and appended.
        ItemRule::revisions.check(body, value, ++number, &defaulted);
        RestDocument revision = ModelReader::parseRestDocument(value.toObject());
        // Every revision takes the parent document's id and the given folderId, and is typed
        // "Document". So all entries share one id, and only ModelReader's fields tell them apart.
        revision.objectType = QStringLiteral("Document");
        revision.id = documentId;
        revision.folderId = folderId;
        revisions.append(revision);
    }
    defaulted.log();
    return revisions;
}

std::optional<RestContact> JSONParser::parseContact(const QByteArray &body)
{
    const AnswerEnvelope answer(body);
    answer.requireItems();
    if (answer.isEmpty())
        return std::nullopt;
    const QJsonValue first = answer.at(0);
    // Only the first item is checked and read, with the same record rule that parseRevisions and
    // parseFormRecord use.
    ItemRule::record.check(body, first, 1, nullptr);
    return ModelReader::parseRestContact(first.toObject());
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(const QByteArray &body)
{
    return readItems<RestDocumentStatus>(body, ItemRule::statuses,
                                         &ModelReader::parseRestDocumentStatus);
}

QList<RestMail> JSONParser::parseMails(const QByteArray &body)
{
    return readItems<RestMail>(body, ItemRule::mails, &ModelReader::parseRestMail);
}

// ---- Single objects of the drag payload ------------------------------------

RestProject JSONParser::parseProject(const QString &text)
{
    // A body that is not an object gives ModelReader an empty object, so the record holds whatever
    // defaults ModelReader gives.
    return ModelReader::parseRestProject(openBody(text));
}

RestFolder JSONParser::parseFolder(const QString &text)
{
    return ModelReader::parseRestFolder(openBody(text));
}

RestDocument JSONParser::parseDocument(const QString &text)
{
    return ModelReader::parseRestDocument(openBody(text));
}

void JSONParser::parseProjectPath(const QString &text, int *projectId, QString *path)
{
    const QJsonObject object = openBody(text);
    // Either output pointer may be null and is then skipped. An output whose key is absent is left
    // untouched, so callers must set it beforehand.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ProjectID") && projectId)
            *projectId = ModelReader::wholeNumber(it.value());
        else if (it.key() == QLatin1String("KerrelPath") && path)
            *path = it.value().toString();
    }
}

// ---- Forms, form records and repository links -----------------------------

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(const QByteArray &body)
{
    return readItems<RestRepositoryLink>(body, ItemRule::links,
                                         &ModelReader::parseRestRepositoryLink);
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(const QByteArray &body)
{
    QList<RestForm> forms;
    const AnswerEnvelope answer(body);
    answer.requireItems();
    int number = 0;
    for (const QJsonValue &item : answer) {
        // number is counted before the skip, so the index given to check matches the link's
        // position in Items.
        ++number;
        // A link without a form has nothing for this reader.
        if (item.isObject() && !item.toObject().contains(QLatin1String("Form")))
            continue;
        ItemRule::formLinks.check(body, item, number, nullptr);
        const QJsonObject link = item.toObject();
        RestForm form = ModelReader::parseRestForm(link.value(QLatin1String("Form")).toObject());
        // The link's own setting wins over what the fields suggest.
        if (link.contains(QLatin1String("LinkToRevision")))
            form.setLinkToRevision(link.value(QLatin1String("LinkToRevision")).toBool(false));
        forms.append(form);
    }
    // Each form is logged only after the whole answer has been read.
    for (const RestForm &form : qAsConst(forms))
        LOG(INFO) << form.toString();
    return forms;
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(const QByteArray &body)
{
    const AnswerEnvelope answer(body);
    answer.requireItems();
    if (answer.isEmpty())
        return std::nullopt;
    const QJsonValue first = answer.at(0);
    // The first item passes the record rule; any further items are ignored.
    ItemRule::record.check(body, first, 1, nullptr);
    return ModelReader::parseRestFormRecord(first.toObject());
}

// ---- The same readers for answers given as text ----------------------------

QList<RestProject> JSONParser::parseProjects(const QString &body)
{
    // Each QString overload converts the text with answerBytes and calls its byte overload, so
    // both forms keep the same rules and exceptions.
    return parseProjects(AnswerEnvelope::answerBytes(body));
}

QList<RestFolder> JSONParser::parseFolders(const QString &body)
{
    return parseFolders(AnswerEnvelope::answerBytes(body));
}

QList<RestDocument> JSONParser::parseDocuments(const QString &body)
{
    return parseDocuments(AnswerEnvelope::answerBytes(body));
}

QList<RestDocument> JSONParser::parseFolderDocuments(const QString &body, const RestFolder *folder)
{
    return parseFolderDocuments(AnswerEnvelope::answerBytes(body), folder);
}

QList<RestDocument> JSONParser::parseRevisions(const QString &body, const int &folderId,
                                               const int &documentId)
{
    return parseRevisions(AnswerEnvelope::answerBytes(body), folderId, documentId);
}

std::optional<RestContact> JSONParser::parseContact(const QString &body)
{
    return parseContact(AnswerEnvelope::answerBytes(body));
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(const QString &body)
{
    return parseDocumentStatuses(AnswerEnvelope::answerBytes(body));
}

QList<RestMail> JSONParser::parseMails(const QString &body)
{
    return parseMails(AnswerEnvelope::answerBytes(body));
}

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(const QString &body)
{
    return parseRepositoryLinks(AnswerEnvelope::answerBytes(body));
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(const QString &body)
{
    return parseMetaDataFormsFromRepositoryLinks(AnswerEnvelope::answerBytes(body));
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(const QString &body)
{
    return parseFormRecord(AnswerEnvelope::answerBytes(body));
}
