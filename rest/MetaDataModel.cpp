/*
 * Lays out upload metadata forms as a flat run of columns and checks an entry's value against the
 * field of its column. The constructor sums the column count of every field. getFormField and
 * getColumn walk forms and fields in the same order to map between a column and a field or address
 * part. validate first skips entries whose metadata the server keeps, then dispatches on the field
 * type to a fault function. That function returns the tail of the refusal text, or empty text for
 * an accepted value.
 */
#include "rest/MetaDataModel.h"

#include <QDebug>
#include <QRegExp>
#include <QUrl>

#include <algorithm>

namespace {

// Each check gives what follows "Field '<name>" in the refusal, or nothing
// for a value the field takes.

QString notEmpty()
{
    return QStringLiteral("' can not be empty");
}

QString required()
{
    return QStringLiteral("' is required to be filled in");
}

QString textFault(const RestFormField &field, const QString &s)
{
    if (field.isRequired() && s.isEmpty())
        return notEmpty();
    // Only an option whose value is the text "true" switches on a check. An Email or Url check
    // refuses empty text even on a field that isn't required.
    for (const RestFormFieldOption &option : field.options) {
        if (option.getValue() != QLatin1String("true"))
            continue;
        if (option.name == QLatin1String("Email")) {
            if (s.isEmpty())
                return notEmpty();
            QRegExp email(QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}\\b"));
            if (!email.exactMatch(s.toUpper()))
                return QStringLiteral("' has to be a valid email address");
        } else if (option.name == QLatin1String("Url")) {
            if (s.isEmpty())
                return notEmpty();
            // Tolerant mode lets QUrl correct loose input, so only text it still can't make valid
            // is refused.
            if (!QUrl(s, QUrl::TolerantMode).isValid())
                return QStringLiteral("' has to be a valid URL");
        }
    }
    return QString();
}

QString numberFault(const RestFormField &field, const QString &s)
{
    if (s.isEmpty())
        return field.isRequired() ? required() : QString();
    const double v = s.toDouble();
    for (const RestFormFieldOption &option : field.options) {
        const QString limit = option.getValue();
        if (option.name == QLatin1String("Min") && !limit.isEmpty()) {
            // Limits are compared as doubles: with Min "10", the value "9.5" is refused and "10"
            // passes. The refusal quotes the limit text as written.
            if (v < limit.toDouble())
                return QStringLiteral("' can not have a value lower than ") + limit;
        } else if (option.name == QLatin1String("Max") && !limit.isEmpty()) {
            if (v > limit.toDouble())
                return QStringLiteral("' can not have a value higher than ") + limit;
        } else if (v == 0) {
            return QStringLiteral("' can not be 0");
        }
    }
    return QString();
}

QString dateFault(const RestFormField &field, const QString &s)
{
    qDebug() << "date or datetime";
    qDebug() << field.isRequired();
    qDebug() << "stringValue: " << s;
    // Only presence is checked here; the form of the date itself is not looked at.
    return field.isRequired() && s.isEmpty() ? required() : QString();
}

QString choiceFault(const RestFormField &field, const QString &s)
{
    const QList<RestQueryRecord> records = field.getQuery().getRecords();
    // "---" is no choice. A list without choices can't be filled in at all.
    const bool none = s.isEmpty() || s == QLatin1String("---");
    if (none && field.isRequired() && !records.isEmpty())
        return required();
    // Only a record's text reaches the server as a choice: any other text
    // would be shown as the first entry and stored as nothing.
    const auto isRecord = [&](const RestQueryRecord &record) { return record.text == s; };
    // The match is exact and case-sensitive: with records "A" and "B", "B" passes and "b" is
    // refused.
    if (!none && std::none_of(records.cbegin(), records.cend(), isRecord))
        return QStringLiteral("' has no choice '") + s + QLatin1Char('\'');
    return QString();
}

QString valueFault(const RestFormField &field, const QVariant &value)
{
    // Every type reads the value as text except CHECKBOX, which reads it as a bool. A type not
    // listed here accepts any value.
    const QString s = value.toString();
    const QString type = field.getFormFieldType();
    if (type == QLatin1String("TEXT"))
        return textFault(field, s);
    if (type == QLatin1String("NUMBER"))
        return numberFault(field, s);
    if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME"))
        return dateFault(field, s);
    if (type == QLatin1String("TIME") || type == QLatin1String("CURRENCY"))
        return field.isRequired() && s.isEmpty() ? required() : QString();
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION"))
        return choiceFault(field, s);
    if (type == QLatin1String("CHECKBOX") && field.isRequired() && !value.toBool())
        return QStringLiteral("' must be checked");
    return QString();
}

} // namespace

MetaDataModel::MetaDataModel(QList<RestForm> forms, Flags replacesDocument,
                             Flags replacesReservation)
    : valid(true), forms(std::move(forms)), replacesDocument(std::move(replacesDocument)),
      replacesReservation(std::move(replacesReservation))
{
    for (const RestForm &form : qAsConst(this->forms))
        for (const RestFormField &field : form.fields)
            columnCount += field.getColumnCount();
}

RestFormField MetaDataModel::getFormField(const int &column, int *formIndex) const
{
    // Each field takes getColumnCount() columns, and b is the column's offset among the fields not
    // yet passed. With fields of 1, 4 and 1 columns, column 3 passes the first field (b becomes 2)
    // and lands on sub-field 2 of the second.
    if (column >= 0 && column < columnCount) {
        int b = column;
        for (int f = 0; f < forms.size(); ++f) {
            for (const RestFormField &field : forms.at(f).fields) {
                if (b < field.getColumnCount()) {
                    if (formIndex)
                        *formIndex = f;
                    return field.getSubField(b);
                }
                b -= field.getColumnCount();
            }
        }
    }
    // Outside the columns the result is a field with an empty name, which getFieldName passes on
    // as empty text.
    return RestFormField(QString(), 0, QString(), 0, false, QString(), {}, {});
}

int MetaDataModel::getColumn(const QString &name) const
{
    // Columns are counted in the same order as in getFormField, so the index returned maps back to
    // the same sub-field there.
    int column = 0;
    for (const RestForm &form : forms) {
        for (const RestFormField &field : form.fields) {
            for (int i = 0; i < field.getColumnCount(); ++i, ++column)
                if (field.getSubField(i).name == name)
                    return column;
        }
    }
    return -1;
}

QString MetaDataModel::getFieldName(const int &column) const
{
    return getFormField(column, nullptr).name;
}

bool MetaDataModel::entryReplacesDocument(int entry) const
{
    // A missing list, a negative index, or an index past the end of the list all read as false.
    return replacesDocument && entry >= 0 && entry < replacesDocument->size() &&
            replacesDocument->at(entry);
}

bool MetaDataModel::entryReplacesReservation(int entry) const
{
    return replacesReservation && entry >= 0 && entry < replacesReservation->size() &&
            replacesReservation->at(entry);
}

bool MetaDataModel::isLocked(int formIndex, int entry) const
{
    // A form linked to the revision stays open even when the entry replaces the document.
    // Replacing a reservation locks every form.
    const bool linkToRevision =
            formIndex >= 0 && formIndex < forms.size() && forms.at(formIndex).isLinkToRevision();
    return (!linkToRevision && entryReplacesDocument(entry)) || entryReplacesReservation(entry);
}

bool MetaDataModel::validate(int column, const QVariant &value, bool replacesDocument,
                             bool replacesReservation, QString *message) const
{
    // Outside the layout there is no field to hold the value against.
    if (column < 0 || column >= columnCount)
        return true;
    int formIndex = -1;
    const RestFormField field = getFormField(column, &formIndex);
    // Applies the same rule as isLocked, but to flags passed in directly rather than looked up by
    // entry.
    const bool linkToRevision = formIndex >= 0 && forms.at(formIndex).isLinkToRevision();
    if ((!linkToRevision && replacesDocument) || replacesReservation)
        return true;
    const QString fault = valueFault(field, value);
    if (fault.isEmpty())
        return true;
    // The reason is prefixed with "Field '" and the field name, for example giving: Field 'Title'
    // can not be empty.
    if (message)
        *message = QStringLiteral("Field '") + field.name + fault;
    return false;
}
