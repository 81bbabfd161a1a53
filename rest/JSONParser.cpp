#include "JSONParser.h"

#include "AnswerEnvelope.h"
#include "ItemRule.h"
#include "ListingScan.h"
#include "RestException.h"
#include "UnreadableAnswerException.h"
#include "base/DateText.h"
#include "base/StarRating.h"
#include "base/TextCase.h"
#include "rest/MetaDataModel.h"

#include <easylogging++.h>

#include <QTime>

#include <cmath>
#include <limits>

namespace {

// A body that is empty, not JSON, or not an object at the top reads as {}.
QJsonObject openBody(const QString &body)
{
    if (AnswerEnvelope::startsWithMark(body))
        return QJsonObject();
    const QByteArray bytes = AnswerEnvelope::utf8(body);
    if (!ListingScan(bytes, false).isObject)
        return QJsonObject();
    return QJsonDocument::fromJson(bytes).object();
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Whole numbers arrive as doubles; truncate toward zero. Values beyond the
// 32-bit range saturate and non-finite ones read as 0, so nothing overflows.
int wholeNumber(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    if (!std::isfinite(number))
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(number));
}

// Token lifetimes: only a positive whole JSON number counts.
int positiveInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const int number = value.toInt(0);
    return number > 0 ? number : 0;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Whether the element is one to read; throws for one that can't be read.
bool checkItem(const QByteArray &body, const QJsonValue &item, int number, const ItemRule &rule,
               ItemRule::Defaulted *defaulted)
{
    bool read = false;
    const QString fault = rule.fault(item, number, &read, defaulted);
    if (!fault.isEmpty())
        AnswerEnvelope::unreadable(body, fault);
    return read;
}

// Runs a reader over every "Items" element of a body that the rule keeps.
template<typename T, typename Reader>
QList<T> readItems(const QByteArray &body, const ItemRule &rule, Reader reader)
{
    QList<T> result;
    const AnswerEnvelope answer(body);
    answer.requireItems();
    ItemRule::Defaulted defaulted;
    int number = 0;
    for (const QJsonValue &item : answer) {
        if (checkItem(body, item, ++number, rule, &defaulted))
            result.append(reader(item.toObject()));
    }
    defaulted.log();
    return result;
}

// "Size" as a number or as text; anything else reads as 0 (no size given).
double listedSize(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return value.toString().toDouble();
    return 0;
}

// What a synch keeps of a listed document, read as parseRestDocument reads
// those fields; the rest (dates above all) is never parsed. The size bounds
// its download.
RestDocumentSummary summaryOf(const QJsonObject &object)
{
    RestDocumentSummary summary;
    summary.id = wholeNumber(object.value(QLatin1String("ID")));
    summary.revisionId = wholeNumber(object.value(QLatin1String("RevisionID")));
    summary.statusId = wholeNumber(object.value(QLatin1String("StatusID")));
    summary.size = listedSize(object.value(QLatin1String("Size")));
    summary.name = object.value(QLatin1String("Name")).toString();
    summary.description = object.value(QLatin1String("Description")).toString();
    return summary;
}

QList<RestContact> readContacts(const QJsonArray &array)
{
    QList<RestContact> contacts;
    for (const QJsonValue &value : array)
        contacts.append(JSONParser::parseRestContact(value.toObject()));
    return contacts;
}

// Plan.dwg (B) with revision B is shown as Plan (rev B).dwg.
QString revisionDisplayName(const QString &name, const QString &revisionName)
{
    const int open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return name;
    QString result = name.left(open).trimmed();
    const int dot = result.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        result.insert(dot, QStringLiteral(" (rev ") + revisionName + QLatin1Char(')'));
    return result;
}

// Passes the text through its UTF-8 form up to the first NUL character.
QString throughUtf8(const QString &text)
{
    return QString::fromUtf8(text.toUtf8().constData());
}

QJsonObject metaDataField(const RestFormField &field, const QVariant &value)
{
    QJsonObject object;
    const QString type = field.getFormFieldType();
    const QString text = value.toString();
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
        if (text == QLatin1String("---"))
            return object;
        object.insert(QStringLiteral("ID"), field.id);
        const QList<RestQueryRecord> records = field.getQuery().getRecords();
        for (const RestQueryRecord &record : records) {
            if (record.text == text) {
                object.insert(QStringLiteral("Code"), record.firstValue());
                object.insert(QStringLiteral("Value"), QString::number(record.id));
            }
        }
    } else if (type == QLatin1String("CHECKBOX")) {
        const QString flag = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        object.insert(QStringLiteral("Code"), flag);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), flag);
    } else if (type == QLatin1String("DATETIME")) {
        if (text.isEmpty())
            return object;
        const QDateTime dateTime = value.toDateTime();
        object.insert(QStringLiteral("Code"),
                      dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), QString::number(dateTime.toMSecsSinceEpoch()));
    } else if (type == QLatin1String("TIME")) {
        if (text.isEmpty())
            return object;
        // The service takes times in UTC.
        const QTime time = value.toTime().addSecs(-QDateTime::currentDateTime().offsetFromUtc());
        object.insert(QStringLiteral("Code"), time.toString(QStringLiteral("hh:mm")));
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"),
                      QString::number(time.isValid() ? time.msecsSinceStartOfDay() : 0));
    } else if (type == QLatin1String("RATING")) {
        // A value that isn't a rating counts as the default one star.
        const QString stars = QString::number(value.value<StarRating>().rating);
        object.insert(QStringLiteral("Code"), stars);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), stars);
    } else {
        if (text.isEmpty())
            return object;
        object.insert(QStringLiteral("Code"), text);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), text);
    }
    return object;
}

} // namespace

bool JSONParser::isUtf8(const QByteArray &bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = at + bytes.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The bounds of the second byte exclude overlong forms, surrogates
        // and code points beyond U+10FFFF.
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (end - at <= more || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= more; ++i) {
            if (at[i] < 0x80 || at[i] > 0xbf)
                return false;
        }
        at += more + 1;
    }
    return true;
}

// ---- Answer envelope -------------------------------------------------------

QString JSONParser::getStringValue(const QString &body, const QString &key)
{
    return stringOf(openBody(body), key);
}

QString JSONParser::parseResult(const QString &body)
{
    return getStringValue(body, QStringLiteral("Result"));
}

QString JSONParser::parseMessage(const QString &body)
{
    const QJsonObject object = openBody(body);
    if (object.contains(QLatin1String("Message")))
        return stringOf(object, QStringLiteral("Message"));
    if (object.contains(QLatin1String("Details"))) {
        const QJsonArray details = object.value(QLatin1String("Details")).toArray();
        if (details.isEmpty())
            return QString();
        return stringOf(details.first().toObject(), QStringLiteral("Message"));
    }
    return QString();
}

QString JSONParser::parseErrorMessage(const QString &body)
{
    if (getStringValue(body, QStringLiteral("Result"))
                .compare(QLatin1String("ERROR"), Qt::CaseInsensitive) != 0)
        return QString();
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
    return document.object().value(QLatin1String("Items")).toArray();
}

// ---- Sign-in records -------------------------------------------------------

std::optional<AccessTokenInfo> JSONParser::parseAccessTokenInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    AccessTokenInfo info;
    info.accessToken = stringOf(object, QStringLiteral("access_token"));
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
    if (methodText == QLatin1String("OrvaniKeycloak"))
        info.method = AuthenticationMethod::OrvaniKeycloak;
    else if (methodText == QLatin1String("OIDC"))
        info.method = AuthenticationMethod::OIDC;
    else if (methodText == QLatin1String("OpenID"))
        info.method = AuthenticationMethod::OpenID;
    else
        return std::nullopt;
    info.authUrl = stringOf(object, QStringLiteral("authurl"));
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
    if (info.authorizationEndpoint.isEmpty())
        return std::nullopt;
    info.tokenEndpoint = stringOf(object, QStringLiteral("token_endpoint"));
    if (info.tokenEndpoint.isEmpty())
        return std::nullopt;
    return info;
}

// ---- Object readers --------------------------------------------------------

RestProject JSONParser::parseRestProject(const QJsonObject &object)
{
    RestProject project;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            project.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            project.id = wholeNumber(value);
        } else if (key == QLatin1String("Name")) {
            project.name = value.toString();
        } else if (key == QLatin1String("Address")) {
            project.address = value.toString();
        } else if (key == QLatin1String("City")) {
            project.city = value.toString();
        } else if (key == QLatin1String("Zip")) {
            project.zip = value.toString();
        } else if (key == QLatin1String("CountryID")) {
            project.countryId = wholeNumber(value);
        } else if (key == QLatin1String("Details")) {
            project.details = value.toString();
        } else if (key == QLatin1String("AdminRoleID")) {
            project.adminRoleId = wholeNumber(value);
        } else if (key == QLatin1String("CreatedByID")) {
            project.createdById = wholeNumber(value);
        } else if (key == QLatin1String("NrChildren")) {
            project.childCount = wholeNumber(value);
        } else if (key == QLatin1String("Flags")) {
            const QJsonObject flags = value.toObject();
            for (auto flag = flags.begin(); flag != flags.end(); ++flag) {
                if (flag.key() == QLatin1String("Locked"))
                    project.locked = flag.value().toBool(false);
                else if (flag.key() == QLatin1String("Active"))
                    project.active = flag.value().toBool(false);
                else if (flag.key() == QLatin1String("Free"))
                    project.free = flag.value().toBool(false);
            }
        }
    }
    return project;
}

RestFolder JSONParser::parseRestFolder(const QJsonObject &object)
{
    RestFolder folder;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType"))
            folder.objectType = Utils::capitalize(value.toString());
        else if (key == QLatin1String("ID"))
            folder.id = wholeNumber(value);
        else if (key == QLatin1String("Name"))
            folder.name = value.toString();
        else if (key == QLatin1String("Path"))
            folder.setPath(value.toString());
        else if (key == QLatin1String("Type"))
            folder.setType(Utils::toLower(value.toString()));
        else if (key == QLatin1String("ParentID"))
            folder.setParentId(wholeNumber(value));
        else if (key == QLatin1String("ProjectID"))
            folder.setProjectId(wholeNumber(value));
        else if (key == QLatin1String("URL"))
            folder.setUrl(value.toString());
        else if (key == QLatin1String("NrChildren"))
            folder.setFoldersCount(wholeNumber(value));
        else if (key == QLatin1String("NrItems"))
            folder.setItemsCount(wholeNumber(value));
        else if (key == QLatin1String("Access"))
            folder.setAccess(parseRestFolderAccess(value.toObject()));
        else if (key == QLatin1String("NrRepositoryLinks"))
            folder.setNrRepositoryLinks(wholeNumber(value));
    }
    return folder;
}

RestFolderAccess JSONParser::parseRestFolderAccess(const QJsonObject &object)
{
    RestFolderAccess access;
    access.objectType = QStringLiteral("FolderAccess");
    const std::pair<const char *, bool RestFolderAccess::*> rights[] = {
            {"VIEW_OWN", &RestFolderAccess::canViewOwn},
            {"VIEW", &RestFolderAccess::canView},
            {"PRINT", &RestFolderAccess::canPrint},
            {"DOWNLOAD", &RestFolderAccess::canDownload},
            {"ADD", &RestFolderAccess::canAdd},
            {"ADD_REVISION_OWN", &RestFolderAccess::canAddRevisionOwn},
            {"ADD_REVISION", &RestFolderAccess::canAddRevision},
            {"ANNOTATE", &RestFolderAccess::canAnnotate},
            {"EDIT_OWN", &RestFolderAccess::canEditOwn},
            {"EDIT", &RestFolderAccess::canEdit},
            {"DELETE_OWN", &RestFolderAccess::canDeleteOwn},
            {"DELETE", &RestFolderAccess::canDelete},
            {"ATTACH_WORKFLOW_OWN", &RestFolderAccess::canAttachWorkflowOwn},
            {"ATTACH_WORKFLOW", &RestFolderAccess::canAttachWorkflow},
            {"ADD_SUBFOLDER", &RestFolderAccess::canAddSubfolder},
            {"ATTACH_FORM_OWN", &RestFolderAccess::canAttachFormOwn},
            {"ATTACH_FORM", &RestFolderAccess::canAttachForm},
            {"IsAdmin", &RestFolderAccess::isAdmin},
    };
    for (const auto &right : rights)
        access.*(right.second) = object.value(QLatin1String(right.first)).toBool(false);
    return access;
}

RestDocument JSONParser::parseRestDocument(const QJsonObject &object)
{
    RestDocument document;
    document.nrRevisions = 1;
    document.revisionNr = 1;
    bool isLastRevision = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            document.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            document.id = wholeNumber(value);
        } else if (key == QLatin1String("Name")) {
            document.name = value.toString();
        } else if (key == QLatin1String("NrRevisions")) {
            document.nrRevisions = wholeNumber(value);
        } else if (key == QLatin1String("LastRevision")) {
            document.lastRevision = wholeNumber(value);
        } else if (key == QLatin1String("FolderID")) {
            document.folderId = wholeNumber(value);
        } else if (key == QLatin1String("Description")) {
            document.description = value.toString();
        } else if (key == QLatin1String("AuthorID")) {
            document.authorId = wholeNumber(value);
        } else if (key == QLatin1String("Uploaded")) {
            document.uploaded = Utils::utcDateTimeFromIso(value.toString());
        } else if (key == QLatin1String("RevisionNr")) {
            document.revisionNr = wholeNumber(value);
        } else if (key == QLatin1String("RevisionName")) {
            document.revisionName = value.toString();
        } else if (key == QLatin1String("RevisionID")) {
            document.revisionId = wholeNumber(value);
        } else if (key == QLatin1String("Size")) {
            document.size = listedSize(value);
        } else if (key == QLatin1String("StatusID")) {
            document.statusId = wholeNumber(value);
        } else if (key == QLatin1String("ConversionStatus")) {
            document.conversionStatus = wholeNumber(value);
        } else if (key == QLatin1String("NrViews")) {
            document.nrViews = wholeNumber(value);
        } else if (key == QLatin1String("CheckedOutByID")) {
            document.checkedOutById = wholeNumber(value);
        } else if (key == QLatin1String("CheckedOutOn")) {
            document.checkedOutOn = value.toString();
        } else if (key == QLatin1String("IsLastRevision")) {
            isLastRevision = value.toBool(false);
        }
    }
    if (isLastRevision)
        document.lastRevision = document.revisionNr;
    return document;
}

RestContact JSONParser::parseRestContact(const QJsonObject &object)
{
    RestContact contact;
    const std::pair<const char *, QString RestContact::*> texts[] = {
            {"ObjectType", &RestContact::objectType},
            {"FirstName", &RestContact::firstName},
            {"LastName", &RestContact::lastName},
            {"Address", &RestContact::address},
            {"City", &RestContact::city},
            {"Zip", &RestContact::zip},
            {"State", &RestContact::state},
            {"Phone", &RestContact::phone},
            {"Fax", &RestContact::fax},
            {"Mobile", &RestContact::mobile},
            {"Email", &RestContact::email},
            {"Function", &RestContact::function},
    };
    for (const auto &text : texts) {
        if (object.contains(QLatin1String(text.first)))
            contact.*(text.second) = object.value(QLatin1String(text.first)).toString();
    }
    contact.id = wholeNumber(object.value(QLatin1String("ID")));
    contact.countryId = wholeNumber(object.value(QLatin1String("CountryID")));
    contact.isAdmin = object.value(QLatin1String("IsAdmin")).toBool(false);
    return contact;
}

RestMail JSONParser::parseRestMail(const QJsonObject &object)
{
    RestMail mail;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            mail.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            mail.id = wholeNumber(value);
        } else if (key == QLatin1String("FolderID")) {
            mail.folderId = wholeNumber(value);
        } else if (key == QLatin1String("AuthorID")) {
            mail.authorId = wholeNumber(value);
        } else if (key == QLatin1String("Author")) {
            mail.author = parseRestContact(value.toObject());
        } else if (key == QLatin1String("Date")) {
            mail.date = Utils::utcDateTimeFromIso(value.toString());
        } else if (key == QLatin1String("Name")) {
            mail.subject = value.toString();
        } else if (key == QLatin1String("Body")) {
            mail.body = value.toString();
        } else if (key == QLatin1String("AttachmentID")) {
            mail.attachmentIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Attachment")) {
            mail.attachments.clear();
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                mail.attachments.append(parseRestDocument(element.toObject()));
        } else if (key == QLatin1String("ToID")) {
            mail.toIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("To")) {
            mail.to = readContacts(value.toArray());
        } else if (key == QLatin1String("CcID")) {
            mail.ccIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Cc")) {
            mail.cc = readContacts(value.toArray());
        }
    }
    return mail;
}

QList<int> JSONParser::parseIntList(const QJsonArray &array)
{
    QList<int> list;
    for (const QJsonValue &value : array)
        list.append(wholeNumber(value));
    return list;
}

QJsonArray JSONParser::getRevisionsArray(const QJsonDocument &document)
{
    const QJsonArray items = getItemsArray(document);
    if (items.isEmpty())
        return QJsonArray();
    return items.first().toObject().value(QLatin1String("Revisions")).toArray();
}

// ---- List and lookup readers -----------------------------------------------

QList<RestProject> JSONParser::parseProjects(QByteArray &body)
{
    return readItems<RestProject>(body, ItemRule::projects, &JSONParser::parseRestProject);
}

QList<RestFolder> JSONParser::parseFolders(QByteArray &body)
{
    QList<RestFolder> folders =
            readItems<RestFolder>(body, ItemRule::folders, &JSONParser::parseRestFolder);
    for (int i = 0; i < folders.size(); ++i)
        folders[i].setIndex(i);
    return folders;
}

QList<RestDocument> JSONParser::parseDocuments(QByteArray &body)
{
    return readItems<RestDocument>(body, ItemRule::documents, &JSONParser::parseRestDocument);
}

bool JSONParser::parseDocumentSummaries(QByteArray &bytes, QVector<RestDocumentSummary> *documents)
{
    documents->clear();
    try {
        const AnswerEnvelope answer(bytes);
        if (answer.isError())
            return false;
        answer.requireItems();
        documents->reserve(answer.size());
        ItemRule::Defaulted defaulted;
        int number = 0;
        for (const QJsonValue &value : answer) {
            // One document at a time; only what a synch compares is kept.
            if (checkItem(bytes, value, ++number, ItemRule::documents, &defaulted))
                documents->append(summaryOf(value.toObject()));
        }
        defaulted.log();
    } catch (...) {
        documents->clear();
        throw;
    }
    bytes = QByteArray();
    documents->squeeze();
    return true;
}

QString JSONParser::resultOf(const QByteArray &bytes)
{
    const ListingScan scan(bytes, false);
    QJsonValue result;
    if (scan.hasResult)
        ListingScan::valueAt(bytes, scan.result, &result);
    return result.toString();
}

QString JSONParser::requireResult(const QByteArray &bytes)
{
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
        throw;
    }
}

QString JSONParser::demandResult(const QString &body)
{
    try {
        return requireResult(body);
    } catch (const UnreadableAnswerException &) {
        if (!QJsonDocument::fromJson(AnswerEnvelope::utf8(body)).isObject())
            return QString();
        throw;
    }
}

QList<RestDocument> JSONParser::parseFolderDocuments(QByteArray &body, const RestFolder *folder)
{
    const bool binder = folder && folder->type == QLatin1String("binder");
    QList<RestDocument> documents =
            readItems<RestDocument>(body, ItemRule::folderItems, &JSONParser::parseRestDocument);
    for (RestDocument &document : documents) {
        if (binder)
            document.folderId = folder->id;
        if (document.objectType == QLatin1String("Revision"))
            document.name = revisionDisplayName(document.name, document.revisionName);
    }
    return documents;
}

std::optional<RestDocument> JSONParser::parseUploadedDocument(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    const QList<RestDocument> documents =
            readItems<RestDocument>(bytes, ItemRule::uploaded, &JSONParser::parseRestDocument);
    if (documents.isEmpty())
        return std::nullopt;
    return documents.first();
}

QList<RestDocument> JSONParser::parseRevisions(QByteArray &body, const int &folderId,
                                               const int &documentId)
{
    QList<RestDocument> revisions;
    const AnswerEnvelope answer(body);
    answer.requireItems();
    if (answer.isEmpty())
        return revisions;
    const QJsonValue first = answer.at(0);
    checkItem(body, first, 1, ItemRule::record, nullptr);
    const QJsonValue list = first.toObject().value(QLatin1String("Revisions"));
    // A document without a list of revisions has none.
    if (list.isUndefined() || list.isNull())
        return revisions;
    if (!list.isArray())
        AnswerEnvelope::unreadable(body,
                                   QStringLiteral("its document's \"Revisions\" is not a list"));
    const QJsonArray array = list.toArray();
    ItemRule::Defaulted defaulted;
    int number = 0;
    for (const QJsonValue &value : array) {
        checkItem(body, value, ++number, ItemRule::revisions, &defaulted);
        RestDocument revision = parseRestDocument(value.toObject());
        revision.objectType = QStringLiteral("Document");
        revision.id = documentId;
        revision.folderId = folderId;
        revisions.append(revision);
    }
    defaulted.log();
    return revisions;
}

std::optional<RestContact> JSONParser::parseContact(QByteArray &body)
{
    const AnswerEnvelope answer(body);
    answer.requireItems();
    if (answer.isEmpty())
        return std::nullopt;
    const QJsonValue first = answer.at(0);
    checkItem(body, first, 1, ItemRule::record, nullptr);
    return parseRestContact(first.toObject());
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(QByteArray &body)
{
    return readItems<RestDocumentStatus>(body, ItemRule::statuses, [](const QJsonObject &object) {
        RestDocumentStatus status(0, QString(), 0);
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("ID"))
                status.setId(wholeNumber(it.value()));
            else if (it.key() == QLatin1String("Name"))
                status.setName(it.value().toString());
            else if (it.key() == QLatin1String("Sequence"))
                status.setSequence(wholeNumber(it.value()));
        }
        return status;
    });
}

QList<RestMail> JSONParser::parseMails(QByteArray &body)
{
    return readItems<RestMail>(body, ItemRule::mails, &JSONParser::parseRestMail);
}

// ---- Single objects of the drag payload ------------------------------------

RestProject JSONParser::parseProject(const QString &text)
{
    return parseRestProject(openBody(text));
}

RestFolder JSONParser::parseFolder(const QString &text)
{
    return parseRestFolder(openBody(text));
}

RestDocument JSONParser::parseDocument(const QString &text)
{
    return parseRestDocument(openBody(text));
}

void JSONParser::parseProjectPath(const QString &text, int *projectId, QString *path)
{
    const QJsonObject object = openBody(text);
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ProjectID") && projectId)
            *projectId = wholeNumber(it.value());
        else if (it.key() == QLatin1String("KerrelPath") && path)
            *path = it.value().toString();
    }
}

// ---- Forms, form records and repository links -----------------------------

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(QByteArray &body)
{
    return readItems<RestRepositoryLink>(body, ItemRule::links,
                                         &JSONParser::parseRestRepositoryLink);
}

RestRepositoryLink JSONParser::parseRestRepositoryLink(const QJsonObject &object)
{
    RestRepositoryLink link;
    link.setId(wholeNumber(object.value(QLatin1String("ID"))));
    link.setName(stringOf(object, QStringLiteral("Name")));
    link.setSourceType(stringOf(object, QStringLiteral("SourceType")));
    link.setSourceId(wholeNumber(object.value(QLatin1String("SourceID"))));
    link.setTargetType(stringOf(object, QStringLiteral("TargetType")));
    link.setTargetId(wholeNumber(object.value(QLatin1String("TargetID"))));
    link.setUseFieldsInName(object.value(QLatin1String("UseFieldsInName")).toBool(false));
    const QString delimiter = stringOf(object, QStringLiteral("ReservationDelimiter"));
    link.setReservationDelimiter(delimiter.isEmpty() ? QChar() : delimiter.at(0));
    link.setCanEdit(object.value(QLatin1String("CanEdit")).toBool(false));
    link.setFormId(wholeNumber(object.value(QLatin1String("FormID"))));
    return link;
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(QByteArray &body)
{
    QList<RestForm> forms;
    const AnswerEnvelope answer(body);
    answer.requireItems();
    int number = 0;
    for (const QJsonValue &item : answer) {
        ++number;
        // A link without a form has nothing for this reader.
        if (item.isObject() && !item.toObject().contains(QLatin1String("Form")))
            continue;
        checkItem(body, item, number, ItemRule::formLinks, nullptr);
        const QJsonObject link = item.toObject();
        RestForm form = parseRestForm(link.value(QLatin1String("Form")).toObject());
        // The link's own setting wins over what the fields suggest.
        if (link.contains(QLatin1String("LinkToRevision")))
            form.setLinkToRevision(link.value(QLatin1String("LinkToRevision")).toBool(false));
        forms.append(form);
    }
    for (const RestForm &form : qAsConst(forms))
        LOG(INFO) << form.toString();
    return forms;
}

RestForm JSONParser::parseRestForm(const QJsonObject &object)
{
    RestForm form(QStringLiteral("Form"), 0, QString(), 0, 0, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("Name")) {
            form.name = it.value().toString();
        } else if (key == QLatin1String("ID")) {
            form.id = wholeNumber(it.value());
        } else if (key == QLatin1String("AuthorID")) {
            form.setAuthorId(wholeNumber(it.value()));
        } else if (key == QLatin1String("Fields")) {
            QList<RestFormField> fields;
            const QJsonArray array = it.value().toArray();
            for (const QJsonValue &element : array)
                fields.append(parseRestFormField(element.toObject()));
            form.setFields(fields);
        }
    }
    return form;
}

RestFormField JSONParser::parseRestFormField(const QJsonObject &object)
{
    RestFormField field(QStringLiteral("FormField"), 0, QString(), 0, false, QString(), {}, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("FormFieldType")) {
            field.setFormFieldType(value.toString());
        } else if (key == QLatin1String("ID")) {
            field.id = wholeNumber(value);
        } else if (key == QLatin1String("QueryID")) {
            field.setQueryId(wholeNumber(value));
        } else if (key == QLatin1String("Required")) {
            field.setRequired(value.toBool(false));
        } else if (key == QLatin1String("Name")) {
            field.name = value.toString();
        } else if (key == QLatin1String("Children")) {
            QList<RestFormField> children;
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                children.append(parseRestFormField(element.toObject()));
            field.setChildren(children);
        } else if (key == QLatin1String("Options")) {
            QList<RestFormFieldOption> options;
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                options.append(parseRestFormFieldOption(element.toObject()));
            field.setOptions(options);
        }
    }

    const QString type = field.getFormFieldType();
    if (type != QLatin1String("CHOICE") && type != QLatin1String("RELATION"))
        return field;
    if (!object.contains(QLatin1String("Records")))
        return field;
    // Stored last so the sort option read above applies.
    RestQuery query(QStringLiteral("Query"), 0, {});
    QList<RestQueryRecord> records;
    const QJsonArray array = object.value(QLatin1String("Records")).toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject recordObject = element.toObject();
        const QList<RestFormRecordField> recordFields =
                parseRestFormRecordFields(recordObject.value(QLatin1String("Fields")).toArray());
        RestQueryRecord record(0, QStringList());
        record.setId(wholeNumber(recordObject.value(QLatin1String("ID"))));
        for (const RestFormRecordField &recordField : recordFields) {
            LOG(INFO) << "FormFieldType: " << recordField.formFieldType;
            if (recordField.formFieldType == QLatin1String("TEXT")) {
                record.addValue(recordField.value.toString());
            } else if (recordField.formFieldType == QLatin1String("DOCUMENT") ||
                       recordField.formFieldType == QLatin1String("DOCUMENTREVISION")) {
                record.addValue(parseRestDocument(recordField.value.toObject()).name);
            }
        }
        records.append(record);
    }
    query.setRecords(records);
    field.setQuery(query);
    return field;
}

RestFormFieldOption JSONParser::parseRestFormFieldOption(const QJsonObject &object)
{
    RestFormFieldOption option(QStringLiteral("FormFieldOption"), 0, QString(), QString());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("Name"))
            option.name = it.value().toString();
        else if (it.key() == QLatin1String("ID"))
            option.id = wholeNumber(it.value());
        else if (it.key() == QLatin1String("Value"))
            option.setValue(it.value().toString());
    }
    return option;
}

QList<RestFormRecordField> JSONParser::parseRestFormRecordFields(const QJsonArray &array)
{
    QList<RestFormRecordField> fields;
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        RestFormRecordField field(QStringLiteral("FormRecordField"), 0, QString(),
                                  QJsonValue(QJsonValue::Null), QString());
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("ID"))
                field.id = wholeNumber(it.value());
            else if (it.key() == QLatin1String("Name"))
                field.name = it.value().toString();
            else if (it.key() == QLatin1String("Value"))
                field.setValue(it.value());
            else if (it.key() == QLatin1String("FormFieldType"))
                field.setFormFieldType(it.value().toString());
        }
        fields.append(field);
    }
    return fields;
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(QByteArray &body)
{
    const AnswerEnvelope answer(body);
    answer.requireItems();
    if (answer.isEmpty())
        return std::nullopt;
    const QJsonValue first = answer.at(0);
    checkItem(body, first, 1, ItemRule::record, nullptr);
    const QJsonObject object = first.toObject();
    RestFormRecord record(QStringLiteral("FormRecord"), 0, 0, 0, {});
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ID"))
            record.id = wholeNumber(it.value());
        else if (it.key() == QLatin1String("Form"))
            record.setForm(wholeNumber(it.value()));
        else if (it.key() == QLatin1String("NrLinks"))
            record.setNrLinks(wholeNumber(it.value()));
        else if (it.key() == QLatin1String("Fields"))
            record.setFields(parseRestFormRecordFields(it.value().toArray()));
    }
    return record;
}

// ---- The same readers for answers given as text ----------------------------

QList<RestProject> JSONParser::parseProjects(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseProjects(bytes);
}

QList<RestFolder> JSONParser::parseFolders(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseFolders(bytes);
}

QList<RestDocument> JSONParser::parseDocuments(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseDocuments(bytes);
}

QList<RestDocument> JSONParser::parseFolderDocuments(const QString &body, const RestFolder *folder)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseFolderDocuments(bytes, folder);
}

QList<RestDocument> JSONParser::parseRevisions(const QString &body, const int &folderId,
                                               const int &documentId)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseRevisions(bytes, folderId, documentId);
}

std::optional<RestContact> JSONParser::parseContact(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseContact(bytes);
}

QList<RestDocumentStatus> JSONParser::parseDocumentStatuses(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseDocumentStatuses(bytes);
}

QList<RestMail> JSONParser::parseMails(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseMails(bytes);
}

QList<RestRepositoryLink> JSONParser::parseRepositoryLinks(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseRepositoryLinks(bytes);
}

QList<RestForm> JSONParser::parseMetaDataFormsFromRepositoryLinks(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseMetaDataFormsFromRepositoryLinks(bytes);
}

std::optional<RestFormRecord> JSONParser::parseFormRecord(const QString &body)
{
    QByteArray bytes = AnswerEnvelope::answerBytes(body);
    return parseFormRecord(bytes);
}

// ---- Object JSON -----------------------------------------------------------

QString JSONParser::restObjectToJson(RestObject object)
{
    QJsonObject json;
    json.insert(QStringLiteral("ID"), object.id);
    json.insert(QStringLiteral("Name"), object.name);
    json.insert(QStringLiteral("ObjectType"), object.objectType);
    return compact(json);
}

QString JSONParser::restFolderToJson(RestFolder folder)
{
    QJsonObject json;
    json.insert(QStringLiteral("ID"), folder.id);
    json.insert(QStringLiteral("Name"), folder.name);
    json.insert(QStringLiteral("NrChildren"), folder.foldersCount);
    json.insert(QStringLiteral("NrItems"), folder.itemsCount);
    json.insert(QStringLiteral("ObjectType"), folder.objectType);
    json.insert(QStringLiteral("ParentID"), folder.parentId);
    json.insert(QStringLiteral("Path"), folder.path);
    json.insert(QStringLiteral("ProjectID"), folder.projectId);
    json.insert(QStringLiteral("Type"), folder.type);
    json.insert(QStringLiteral("URL"), folder.url);
    return compact(json);
}

QString JSONParser::restDocumentToJson(RestDocument document)
{
    QJsonObject json;
    json.insert(QStringLiteral("AuthorID"), document.authorId);
    json.insert(QStringLiteral("CheckedOutByID"), document.checkedOutById);
    json.insert(QStringLiteral("CheckedOutOn"), document.checkedOutOn);
    json.insert(QStringLiteral("ConversionStatus"), document.conversionStatus);
    json.insert(QStringLiteral("Description"), document.description);
    json.insert(QStringLiteral("FolderID"), document.folderId);
    json.insert(QStringLiteral("ID"), document.id);
    json.insert(QStringLiteral("LastRevision"), document.lastRevision);
    json.insert(QStringLiteral("Name"), document.name);
    json.insert(QStringLiteral("NrRevisions"), document.nrRevisions);
    json.insert(QStringLiteral("NrViews"), document.nrViews);
    json.insert(QStringLiteral("ObjectType"), document.objectType);
    json.insert(QStringLiteral("RevisionID"), document.revisionId);
    json.insert(QStringLiteral("RevisionNr"), document.revisionNr);
    json.insert(QStringLiteral("Size"), RestDocument::sizeText(document.size));
    json.insert(QStringLiteral("StatusID"), document.statusId);
    json.insert(QStringLiteral("Uploaded"), document.uploaded.toString(Qt::ISODate));
    return compact(json);
}

// ---- Request bodies --------------------------------------------------------

QString JSONParser::newFolderToJson(const QString &name, const QString &folderType)
{
    QJsonObject json;
    json.insert(QStringLiteral("FolderType"), folderType.toUpper());
    json.insert(QStringLiteral("Name"), name);
    json.insert(QStringLiteral("Password"), QStringLiteral(" "));
    json.insert(QStringLiteral("Sequence"), std::numeric_limits<int>::max());
    json.insert(QStringLiteral("Server"), QStringLiteral(" "));
    json.insert(QStringLiteral("Username"), QStringLiteral(" "));
    return compact(json);
}

QString JSONParser::fullFolderAccessToJson(RestProject project)
{
    static const char *const rights[] = {"Add",           "AddRevision",    "AddRevisionOwn",
                                         "AddSubfolder",  "Annotate",       "AttachForm",
                                         "AttachFormOwn", "AttachWorkflow", "AttachWorkflowOwn",
                                         "Delete",        "DeleteOwn",      "Download",
                                         "Edit",          "EditOwn",        "Print",
                                         "Share",         "ShareOwn",       "View",
                                         "ViewOwn"};
    QJsonObject all;
    for (const char *right : rights)
        all.insert(QLatin1String(right), true);
    QJsonObject byRole;
    byRole.insert(QString::number(project.adminRoleId), all);
    QJsonObject json;
    json.insert(QStringLiteral("FolderAccess"), byRole);
    return compact(json);
}

QString JSONParser::uploadMetaDataToJson(const QString &name, const QString &fileName,
                                         const QString &description, const int &statusId,
                                         int folderId, MetaDataModel *model,
                                         QVector<QVariant> values, const int &documentId,
                                         bool revision)
{
    Q_UNUSED(folderId)
    QJsonObject item;
    item.insert(QStringLiteral("Charset"), QStringLiteral("UTF-8"));
    item.insert(QStringLiteral("Description"), throughUtf8(description));
    if (documentId != 0)
        item.insert(QStringLiteral("DocumentID"), documentId);
    item.insert(QStringLiteral("FileName"), QString::fromUtf8(fileName.toLatin1()));
    item.insert(QStringLiteral("Name"), throughUtf8(name));
    item.insert(QStringLiteral("StatusID"), statusId);

    if (model && model->getColumnCount() > 0) {
        QJsonArray metaData;
        int col = 0;
        const QList<RestForm> forms = model->getForms();
        for (const RestForm &form : forms) {
            // A new revision only carries the forms that belong to revisions.
            if (revision && !form.isLinkToRevision()) {
                col += form.getColumnCount();
                continue;
            }
            QJsonArray fields;
            for (int j = 0; j < form.getColumnCount(); ++j) {
                const RestFormField field = model->getFormField(col, nullptr);
                const QJsonObject object = metaDataField(field, values.value(col));
                ++col;
                if (!object.isEmpty())
                    fields.append(object);
            }
            QJsonObject formObject;
            formObject.insert(QStringLiteral("Fields"), fields);
            formObject.insert(QStringLiteral("Form"), form.id);
            metaData.append(formObject);
        }
        item.insert(QStringLiteral("MetaData"), metaData);
    }

    QJsonObject json;
    json.insert(QStringLiteral("Items"), QJsonArray{item});
    return compact(json);
}
