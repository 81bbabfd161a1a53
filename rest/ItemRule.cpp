#include "ItemRule.h"

#include "AnswerEnvelope.h"
#include "base/TextCase.h"
#include "base/WarningListener.h"

#include <easylogging++.h>

#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Kind = ItemRule::Kind;
using Use = ItemRule::Use;

// An id of this service: a whole JSON number from 1 to 2147483647.
bool usableId(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number >= 1 && number <= double(std::numeric_limits<int>::max()) &&
            number == std::trunc(number);
}

// A number the callers act on must be whole and in range; one that is only
// shown or counted is read as the readers read any number.
bool ofKind(const QJsonValue &value, Kind kind, Use use)
{
    switch (kind) {
    case Kind::Text:
        return value.isString();
    case Kind::Object:
        return value.isObject();
    case Kind::Flag:
        return value.isBool();
    case Kind::Whole: {
        if (!value.isDouble())
            return false;
        if (use == Use::Shown)
            return true;
        const double number = value.toDouble();
        return number == std::trunc(number) && number >= double(std::numeric_limits<int>::min()) &&
                number <= double(std::numeric_limits<int>::max());
    }
    }
    return false;
}

QString named(const char *element, int number)
{
    return QLatin1String(element) + QLatin1Char(' ') + QString::number(number);
}

} // namespace

// ---- The table -------------------------------------------------------------
// For each list: how a reason names an element, whether it needs a usable
// "ID", whether its "ObjectType" must be a text, the only type kept, and
// its fields with what a field of another kind does.

// clang-format off

const ItemRule ItemRule::projects{"item", true, false, nullptr, {
        {"ObjectType",        Kind::Text,   Use::Checked},
        {"Name",              Kind::Text,   Use::Shown},
        {"AdminRoleID",       Kind::Whole,  Use::Shown},
        {"NrChildren",        Kind::Whole,  Use::Shown}}};

// The type and the form links decide what a folder holds and what an upload
// into it gets; the project id goes into requests.
const ItemRule ItemRule::folders{"item", true, false, nullptr, {
        {"ObjectType",        Kind::Text,   Use::Checked},
        {"Name",              Kind::Text,   Use::Shown},
        {"Type",              Kind::Text,   Use::Checked},
        {"Path",              Kind::Text,   Use::Shown},
        {"ParentID",          Kind::Whole,  Use::Checked},
        {"ProjectID",         Kind::Whole,  Use::Checked},
        {"NrChildren",        Kind::Whole,  Use::Shown},
        {"NrItems",           Kind::Whole,  Use::Shown},
        {"NrRepositoryLinks", Kind::Whole,  Use::Checked},
        {"Access",            Kind::Object, Use::Shown}}};

// A folder's listing: the synch decides by the type what an element is, and
// compares, names and records by the name, the ids and the revision numbers;
// the description is only shown (and carried over).
const ItemRule ItemRule::folderItems{"item", true, true, nullptr, {
        {"Name",              Kind::Text,   Use::Required},
        {"FolderID",          Kind::Whole,  Use::Checked},
        {"RevisionID",        Kind::Whole,  Use::Checked},
        {"RevisionNr",        Kind::Whole,  Use::Checked},
        {"LastRevision",      Kind::Whole,  Use::Checked},
        {"RevisionName",      Kind::Text,   Use::Checked},
        {"StatusID",          Kind::Whole,  Use::Checked},
        {"Description",       Kind::Text,   Use::Shown}}};

const ItemRule ItemRule::documents{"item", true, true, "Document", folderItems.fields};

// Every revision takes its document's id: its own "ID" and "Name" may be left out.
const ItemRule ItemRule::revisions{"revision", false, false, nullptr, {
        {"Name",              Kind::Text,   Use::Checked},
        {"FolderID",          Kind::Whole,  Use::Checked},
        {"RevisionID",        Kind::Whole,  Use::Checked},
        {"RevisionNr",        Kind::Whole,  Use::Checked},
        {"LastRevision",      Kind::Whole,  Use::Checked},
        {"RevisionName",      Kind::Text,   Use::Checked},
        {"StatusID",          Kind::Whole,  Use::Checked},
        {"Description",       Kind::Text,   Use::Shown}}};

// A spreadsheet's status column names a status.
const ItemRule ItemRule::statuses{"item", true, false, nullptr, {
        {"Name",              Kind::Text,   Use::Required},
        {"Sequence",          Kind::Whole,  Use::Shown}}};

const ItemRule ItemRule::mails{"item", true, false, nullptr, {
        {"FolderID",          Kind::Whole,  Use::Checked}}};

// A new folder gets the links of its parent: the form and the edit flag go
// into requests.
const ItemRule ItemRule::links{"item", true, false, nullptr, {
        {"FormID",            Kind::Whole,  Use::Checked},
        {"CanEdit",           Kind::Flag,   Use::Checked},
        {"Form",              Kind::Object, Use::Checked},
        {"LinkToRevision",    Kind::Flag,   Use::Checked}}};

// The forms reader takes the form from a link and none of the link's own
// fields; a link without "Form" is passed over before this rule.
const ItemRule ItemRule::formLinks{"item", false, false, nullptr, {
        {"Form",              Kind::Object, Use::Checked},
        {"LinkToRevision",    Kind::Flag,   Use::Checked}}};

// The callers of an upload read the document's id and its revision id alone.
const ItemRule ItemRule::uploaded{"item", true, false, nullptr, {
        {"RevisionID",        Kind::Whole,  Use::Checked}}};

// A contact or a form record: the callers read what it holds.
const ItemRule ItemRule::record{"item", false, false, nullptr, {}};

// clang-format on

// ---- The check -------------------------------------------------------------

QString ItemRule::fault(const QJsonValue &item, int number, bool *read, Defaulted *defaulted) const
{
    *read = false;
    if (!item.isObject())
        return named(element, number) + QStringLiteral(" is not an object");
    const QJsonObject object = item.toObject();
    if (typed) {
        const QJsonValue type = object.value(QLatin1String("ObjectType"));
        if (!type.isString())
            return named(element, number) + QStringLiteral(" has no usable \"ObjectType\"");
        if (keep && Utils::capitalize(type.toString()) != QLatin1String(keep))
            return QString();
    }
    if (needsId && !usableId(object.value(QLatin1String("ID"))))
        return named(element, number) + QStringLiteral(" has no usable ID");
    for (const Field &field : fields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        if (ofKind(value, field.kind, field.use))
            continue;
        const bool missing = value.isUndefined() || value.isNull();
        if (field.use == Use::Shown) {
            if (!missing && defaulted)
                defaulted->note(element, field.key, number);
            continue;
        }
        if (field.use == Use::Checked && missing)
            continue;
        return named(element, number) + QStringLiteral(" has no usable \"") +
                QLatin1String(field.key) + QLatin1Char('"');
    }
    *read = true;
    return QString();
}

void ItemRule::Defaulted::note(const char *element, const char *key, int number)
{
    for (const Note &seen : m_notes) {
        if (std::strcmp(seen.key, key) == 0)
            return;
    }
    m_notes.push_back(Note{element, key, number});
}

void ItemRule::Defaulted::log() const
{
    for (const Note &note : m_notes)
        WarningListener::warn(QStringLiteral("The server's answer holds \"%1\" of another kind "
                                             "than expected (first in %2 %3); its default is used")
                                      .arg(QLatin1String(note.key), QLatin1String(note.element))
                                      .arg(note.number));
}

bool ItemRule::check(const QByteArray &body, const QJsonValue &item, int number,
                     Defaulted *defaulted) const
{
    bool read = false;
    const QString reason = fault(item, number, &read, defaulted);
    if (!reason.isEmpty())
        AnswerEnvelope::unreadable(body, reason);
    return read;
}
