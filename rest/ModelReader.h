#pragma once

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
#include "RestProject.h"
#include "RestRepositoryLink.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// Reads one JSON object of an answer into its model object, field by field:
// a field that is absent or of another kind keeps the object's default.
// What an element must hold to be read at all is ItemRule's; the envelope
// around it is JSONParser's. Stateless.
class ModelReader
{
public:
    static RestProject parseRestProject(const QJsonObject &object);
    static RestFolder parseRestFolder(const QJsonObject &object);
    static RestFolderAccess parseRestFolderAccess(const QJsonObject &object);
    static RestDocument parseRestDocument(const QJsonObject &object);
    // What a synch keeps of a listed document, read as parseRestDocument
    // reads those fields; the rest (dates above all) is never parsed. The
    // size bounds its download.
    static RestDocumentSummary parseRestDocumentSummary(const QJsonObject &object);
    static RestDocumentStatus parseRestDocumentStatus(const QJsonObject &object);
    static RestContact parseRestContact(const QJsonObject &object);
    static RestMail parseRestMail(const QJsonObject &object);
    static QList<int> parseIntList(const QJsonArray &array);

    static RestRepositoryLink parseRestRepositoryLink(const QJsonObject &object);
    static RestForm parseRestForm(const QJsonObject &object);
    static RestFormField parseRestFormField(const QJsonObject &object);
    static RestFormFieldOption parseRestFormFieldOption(const QJsonObject &object);
    static QList<RestFormRecordField> parseRestFormRecordFields(const QJsonArray &array);
    static RestFormRecord parseRestFormRecord(const QJsonObject &object);

    // Whole numbers arrive as doubles; truncate toward zero. Values beyond
    // the 32-bit range saturate and non-finite ones read as 0, so nothing
    // overflows.
    static int wholeNumber(const QJsonValue &value);
};
