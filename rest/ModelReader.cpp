/*
 * Turns JSON objects from the REST service into the application's model types. Each parser starts
 * from a default-filled object and sets only the members whose keys it finds, so absent or wrongly
 * typed values leave defaults or read as 0, false or empty text. Every integer passes through
 * wholeNumber, which clamps instead of overflowing. Nested values go to the matching parser: mails
 * to contacts and documents, forms to fields, fields to options and choice records.
 */
#include "ModelReader.h"

#include "base/DateText.h"
#include "base/TextCase.h"

#include <easylogging++.h>

#include <cmath>
#include <limits>

namespace {

// "Size" as a number or as text; anything else reads as 0 (no size given).
double listedSize(const QJsonValue &value)
{
    // A size given as text is parsed as a number. Text that doesn't parse gives 0, as does any
    // other JSON type.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return value.toString().toDouble();
    return 0;
}

QList<RestContact> readContacts(const QJsonArray &array)
{
    QList<RestContact> contacts;
    // Each element is read as an object. One that isn't becomes an empty object, giving a contact
    // with default texts and ID 0.
    for (const QJsonValue &value : array)
        contacts.append(ModelReader::parseRestContact(value.toObject()));
    return contacts;
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    // An absent key and a non-string value both read as empty text.
    return object.value(key).toString();
}

// One choice of a CHOICE or RELATION field: its texts and documents' names.
RestQueryRecord queryRecord(const QJsonObject &object)
{
    const QList<RestFormRecordField> recordFields =
            ModelReader::parseRestFormRecordFields(object.value(QLatin1String("Fields")).toArray());
    // The record starts with no values. Its ID is set separately and is 0 when absent.
    RestQueryRecord record(0, QStringList());
    record.setId(ModelReader::wholeNumber(object.value(QLatin1String("ID"))));
    for (const RestFormRecordField &recordField : recordFields) {
        LOG(INFO) << "FormFieldType: " << recordField.formFieldType;
        // Only TEXT values and the names of DOCUMENT or DOCUMENTREVISION values are added, in the
        // order of the record's fields. Fields of any other type add nothing.
        if (recordField.formFieldType == QLatin1String("TEXT")) {
            record.addValue(recordField.value.toString());
        } else if (recordField.formFieldType == QLatin1String("DOCUMENT") ||
                   recordField.formFieldType == QLatin1String("DOCUMENTREVISION")) {
            record.addValue(ModelReader::parseRestDocument(recordField.value.toObject()).name);
        }
    }
    return record;
}

} // namespace

int ModelReader::wholeNumber(const QJsonValue &value)
{
    // A non-number reads as 0 through the default. A finite value is clamped to the int range and
    // truncated toward zero: 3.9 gives 3, -3.9 gives -3, and 3e10 gives INT_MAX.
    const double number = value.toDouble(0);
    // NaN fails every comparison below and would reach the cast, where converting it is undefined.
    // NaN and the infinities therefore give 0 rather than a bound.
    if (!std::isfinite(number))
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(number));
}

RestProject ModelReader::parseRestProject(const QJsonObject &object)
{
    RestProject project;
    // Keys are matched one at a time as the object is walked, and unknown keys are ignored.
    // Members whose keys are absent keep RestProject's defaults.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("ObjectType")) {
            project.objectType = Utils::capitalize(value.toString());
        } else if (key == QLatin1String("ID")) {
            // IDs and counts go through wholeNumber, so a string or non-numeric value gives 0 and
            // an oversized one gives the int limit.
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
            // Flags is a nested object. A flag given as anything but a JSON boolean reads as
            // false.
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

RestFolder ModelReader::parseRestFolder(const QJsonObject &object)
{
    RestFolder folder;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // ObjectType is capitalized and Type is lowercased before they are stored. Access is a
        // nested object read by parseRestFolderAccess.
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

RestFolderAccess ModelReader::parseRestFolderAccess(const QJsonObject &object)
{
    RestFolderAccess access;
    // ObjectType is fixed here rather than read from the object.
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
    // Every right in the table is written. A right missing from the object, or given as something
    // other than a JSON boolean, becomes false rather than keeping its default.
    for (const auto &right : rights)
        access.*(right.second) = object.value(QLatin1String(right.first)).toBool(false);
    return access;
}

RestDocument ModelReader::parseRestDocument(const QJsonObject &object)
{
    RestDocument document;
    // A document without revision keys counts as its first and only revision.
    document.nrRevisions = 1;
    document.revisionNr = 1;
    // IsLastRevision defaults to true, so unless the object says false, lastRevision is
    // overwritten after the loop.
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
            // Size may arrive as a number or as text; listedSize reads both.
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
            // CheckedOutOn is kept as raw text, whereas Uploaded is converted to a date.
            document.checkedOutOn = value.toString();
        } else if (key == QLatin1String("IsLastRevision")) {
            isLastRevision = value.toBool(false);
        }
    }
    // Done after the loop so the result doesn't depend on the order in which keys are visited.
    // With RevisionNr 3 and no IsLastRevision, lastRevision becomes 3 even if LastRevision said 5.
    // With IsLastRevision false, the 5 from LastRevision stays.
    if (isLastRevision)
        document.lastRevision = document.revisionNr;
    return document;
}

RestContact ModelReader::parseRestContact(const QJsonObject &object)
{
    RestContact contact;
    // ObjectType is copied as given here, without the capitalizing the other parsers apply.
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
        // Text members are written only when their key is present, so absent ones keep
        // RestContact's defaults. The three members below are always written, as 0 or false when
        // absent.
        if (object.contains(QLatin1String(text.first)))
            contact.*(text.second) = object.value(QLatin1String(text.first)).toString();
    }
    contact.id = wholeNumber(object.value(QLatin1String("ID")));
    contact.countryId = wholeNumber(object.value(QLatin1String("CountryID")));
    contact.isAdmin = object.value(QLatin1String("IsAdmin")).toBool(false);
    return contact;
}

RestMail ModelReader::parseRestMail(const QJsonObject &object)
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
            // Author is a full contact object read separately from AuthorID; neither value is
            // derived from the other.
            mail.author = parseRestContact(value.toObject());
        } else if (key == QLatin1String("Date")) {
            mail.date = Utils::utcDateTimeFromIso(value.toString());
        } else if (key == QLatin1String("Name")) {
            // The mail's subject comes from the Name key.
            mail.subject = value.toString();
        } else if (key == QLatin1String("Body")) {
            mail.body = value.toString();
        } else if (key == QLatin1String("AttachmentID")) {
            // ID lists are read through parseIntList, where a non-numeric element becomes 0
            // instead of being dropped.
            mail.attachmentIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Attachment")) {
            // The list is cleared before appending, so it holds only this array's documents, in
            // array order.
            mail.attachments.clear();
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                mail.attachments.append(parseRestDocument(element.toObject()));
        } else if (key == QLatin1String("ToID")) {
            mail.toIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("To")) {
            // To and Cc are arrays of contact objects, kept apart from the ToID and CcID number
            // lists.
            mail.to = readContacts(value.toArray());
        } else if (key == QLatin1String("CcID")) {
            mail.ccIds = parseIntList(value.toArray());
        } else if (key == QLatin1String("Cc")) {
            mail.cc = readContacts(value.toArray());
        }
    }
    return mail;
}

QList<int> ModelReader::parseIntList(const QJsonArray &array)
{
    QList<int> list;
    // Each element yields one entry, so positions stay aligned with the array. Every value goes
    // through wholeNumber.
    for (const QJsonValue &value : array)
        list.append(wholeNumber(value));
    return list;
}

RestRepositoryLink ModelReader::parseRestRepositoryLink(const QJsonObject &object)
{
    RestRepositoryLink link;
    // Every member is set whether or not its key is present: IDs become 0, texts empty and flags
    // false.
    link.setId(wholeNumber(object.value(QLatin1String("ID"))));
    link.setName(stringOf(object, QStringLiteral("Name")));
    link.setSourceType(stringOf(object, QStringLiteral("SourceType")));
    link.setSourceId(wholeNumber(object.value(QLatin1String("SourceID"))));
    link.setTargetType(stringOf(object, QStringLiteral("TargetType")));
    link.setTargetId(wholeNumber(object.value(QLatin1String("TargetID"))));
    link.setUseFieldsInName(object.value(QLatin1String("UseFieldsInName")).toBool(false));
    const QString delimiter = stringOf(object, QStringLiteral("ReservationDelimiter"));
    // Only the first character of the delimiter is kept. An empty, absent or non-string value
    // gives a null QChar.
    link.setReservationDelimiter(delimiter.isEmpty() ? QChar() : delimiter.at(0));
    link.setCanEdit(object.value(QLatin1String("CanEdit")).toBool(false));
    link.setFormId(wholeNumber(object.value(QLatin1String("FormID"))));
    return link;
}

RestForm ModelReader::parseRestForm(const QJsonObject &object)
{
    // Keys the object lacks leave these defaults. When Fields is present, it replaces the field
    // list in array order.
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

RestFormField ModelReader::parseRestFormField(const QJsonObject &object)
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
            // Children are parsed recursively by this same function, so nested fields get options
            // and records of their own.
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

    // Records are read after the loop because they depend on the field type, which the loop sets
    // in whatever order the keys come. Fields of other types, and choice fields without Records,
    // get no query.
    const QString type = field.getFormFieldType();
    if (type != QLatin1String("CHOICE") && type != QLatin1String("RELATION"))
        return field;
    if (!object.contains(QLatin1String("Records")))
        return field;
    // Stored last so the sort option read above applies.
    RestQuery query(QStringLiteral("Query"), 0, {});
    QList<RestQueryRecord> records;
    const QJsonArray array = object.value(QLatin1String("Records")).toArray();
    // Each element is read by queryRecord. A non-object element becomes a record with ID 0 and no
    // values.
    for (const QJsonValue &element : array)
        records.append(queryRecord(element.toObject()));
    query.setRecords(records);
    field.setQuery(query);
    return field;
}

RestFormFieldOption ModelReader::parseRestFormFieldOption(const QJsonObject &object)
{
    // A Value that isn't a JSON string reads as empty text.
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

QList<RestFormRecordField> ModelReader::parseRestFormRecordFields(const QJsonArray &array)
{
    QList<RestFormRecordField> fields;
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        // Every element yields one field, even a non-object one. Such a field keeps these
        // defaults: ID 0, empty name and type, and a null value.
        RestFormRecordField field(QStringLiteral("FormRecordField"), 0, QString(),
                                  QJsonValue(QJsonValue::Null), QString());
        // Value is kept as the raw JSON value without conversion, so queryRecord can read it
        // either as text or as a document object.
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

RestDocumentSummary ModelReader::parseRestDocumentSummary(const QJsonObject &object)
{
    RestDocumentSummary summary;
    // Uses direct lookups: every member is set, and absent keys give 0 or empty text.
    summary.id = wholeNumber(object.value(QLatin1String("ID")));
    summary.revisionId = wholeNumber(object.value(QLatin1String("RevisionID")));
    summary.statusId = wholeNumber(object.value(QLatin1String("StatusID")));
    summary.size = listedSize(object.value(QLatin1String("Size")));
    summary.name = object.value(QLatin1String("Name")).toString();
    summary.description = object.value(QLatin1String("Description")).toString();
    return summary;
}

RestDocumentStatus ModelReader::parseRestDocumentStatus(const QJsonObject &object)
{
    RestDocumentStatus status(0, QString(), 0);
    // Only ID, Name and Sequence are read; other keys are ignored.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("ID"))
            status.setId(wholeNumber(it.value()));
        else if (it.key() == QLatin1String("Name"))
            status.setName(it.value().toString());
        else if (it.key() == QLatin1String("Sequence"))
            status.setSequence(wholeNumber(it.value()));
    }
    return status;
}

RestFormRecord ModelReader::parseRestFormRecord(const QJsonObject &object)
{
    // Form holds a number read through wholeNumber. Fields is parsed as an array of record fields,
    // the same way as in choice records.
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
