/*
 * Builds compact JSON text from model objects: the three drag-payload objects, and the request
 * bodies for a new folder, full folder access and an upload's metadata. uploadMetaDataToJson walks
 * the model's forms in order while a running column index walks the flattened field columns and
 * the matching values. metaDataField turns each column into an ID/Code/Value object, or an empty
 * one that is then dropped. All output goes through compact, and QJsonObject keeps its keys
 * sorted, so keys appear in alphabetical order whatever the insertion order.
 */
#include "JSONWriter.h"

#include "MetaDataModel.h"
#include "base/StarRating.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <limits>

namespace {

QString compact(const QJsonObject &object)
{
    // Compact form: the whole object on one line with no whitespace.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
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
        // "---" gives an empty object, so the field is left out of the body.
        if (text == QLatin1String("---"))
            return object;
        object.insert(QStringLiteral("ID"), field.id);
        const QList<RestQueryRecord> records = field.getQuery().getRecords();
        // Each record whose text matches overwrites Code and Value, so with duplicate texts the
        // last one wins. With no match, the object keeps only its ID and is still sent.
        for (const RestQueryRecord &record : records) {
            if (record.text == text) {
                object.insert(QStringLiteral("Code"), record.firstValue());
                object.insert(QStringLiteral("Value"), QString::number(record.id));
            }
        }
    } else if (type == QLatin1String("CHECKBOX")) {
        // A checkbox is always sent, as the text "true" or "false" in both Code and Value.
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
        // Code is the local date and time as text, and Value is milliseconds since the epoch, as a
        // string.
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
        // Any other type is sent as text, with the same string in Code and Value; empty text drops
        // the field.
        if (text.isEmpty())
            return object;
        object.insert(QStringLiteral("Code"), text);
        object.insert(QStringLiteral("ID"), field.id);
        object.insert(QStringLiteral("Value"), text);
    }
    return object;
}

} // namespace

QString JSONWriter::restObjectToJson(RestObject object)
{
    QJsonObject json;
    json.insert(QStringLiteral("ID"), object.id);
    json.insert(QStringLiteral("Name"), object.name);
    json.insert(QStringLiteral("ObjectType"), object.objectType);
    return compact(json);
}

QString JSONWriter::restFolderToJson(RestFolder folder)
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

QString JSONWriter::restDocumentToJson(RestDocument document)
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
    // Size is written as the text sizeText produces, not as a number.
    json.insert(QStringLiteral("Size"), RestDocument::sizeText(document.size));
    json.insert(QStringLiteral("StatusID"), document.statusId);
    // An invalid upload date is written as an empty string.
    json.insert(QStringLiteral("Uploaded"), document.uploaded.toString(Qt::ISODate));
    return compact(json);
}

QString JSONWriter::newFolderToJson(const QString &name, const QString &folderType)
{
    QJsonObject json;
    // The type is sent in upper case, so "binder" becomes "BINDER".
    json.insert(QStringLiteral("FolderType"), folderType.toUpper());
    json.insert(QStringLiteral("Name"), name);
    json.insert(QStringLiteral("Password"), QStringLiteral(" "));
    // Sequence is the largest int.
    json.insert(QStringLiteral("Sequence"), std::numeric_limits<int>::max());
    json.insert(QStringLiteral("Server"), QStringLiteral(" "));
    json.insert(QStringLiteral("Username"), QStringLiteral(" "));
    return compact(json);
}

QString JSONWriter::fullFolderAccessToJson(RestProject project)
{
    static const char *const rights[] = {"Add",           "AddRevision",    "AddRevisionOwn",
                                         "AddSubfolder",  "Annotate",       "AttachForm",
                                         "AttachFormOwn", "AttachWorkflow", "AttachWorkflowOwn",
                                         "Delete",        "DeleteOwn",      "Download",
                                         "Edit",          "EditOwn",        "Print",
                                         "Share",         "ShareOwn",       "View",
                                         "ViewOwn"};
    QJsonObject all;
    // Every listed right is set to true.
    for (const char *right : rights)
        all.insert(QLatin1String(right), true);
    QJsonObject byRole;
    // The rights are keyed by the admin role id as text. adminRoleId 7 gives
    // {"FolderAccess":{"7":{"Add":true,...}}}.
    byRole.insert(QString::number(project.adminRoleId), all);
    QJsonObject json;
    json.insert(QStringLiteral("FolderAccess"), byRole);
    return compact(json);
}

QString JSONWriter::uploadMetaDataToJson(const QString &name, const QString &fileName,
                                         const QString &description, const int &statusId,
                                         int folderId, MetaDataModel *model,
                                         QVector<QVariant> values, const int &documentId,
                                         bool revision)
{
    Q_UNUSED(folderId)
    QJsonObject item;
    item.insert(QStringLiteral("Charset"), QStringLiteral("UTF-8"));
    item.insert(QStringLiteral("Description"), throughUtf8(description));
    // DocumentID is sent only when it is non-zero.
    if (documentId != 0)
        item.insert(QStringLiteral("DocumentID"), documentId);
    item.insert(QStringLiteral("FileName"), QString::fromUtf8(fileName.toLatin1()));
    item.insert(QStringLiteral("Name"), throughUtf8(name));
    item.insert(QStringLiteral("StatusID"), statusId);

    // Without a model, or with no columns, the item has no MetaData key at all.
    if (model && model->getColumnCount() > 0) {
        QJsonArray metaData;
        int col = 0;
        const QList<RestForm> forms = model->getForms();
        for (const RestForm &form : forms) {
            // A new revision only carries the forms that belong to revisions.
            if (revision && !form.isLinkToRevision()) {
                // A skipped form still moves col past its columns, so the fields of later forms
                // line up with their values.
                col += form.getColumnCount();
                continue;
            }
            QJsonArray fields;
            for (int j = 0; j < form.getColumnCount(); ++j) {
                const RestFormField field = model->getFormField(col, nullptr);
                // values.value(col) gives an empty QVariant when col is past the end of values.
                // Most types then drop the field, but a checkbox sends false and a rating sends
                // the default.
                const QJsonObject object = metaDataField(field, values.value(col));
                ++col;
                // Fields that come back empty are left out. A form whose fields are all left out
                // is still sent, with an empty Fields array.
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
    // The single item is wrapped in an "Items" array.
    json.insert(QStringLiteral("Items"), QJsonArray{item});
    return compact(json);
}
