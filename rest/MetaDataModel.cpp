#include "rest/MetaDataModel.h"

#include <QDebug>
#include <QRegExp>
#include <QUrl>

#include <algorithm>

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
    return RestFormField(QString(), 0, QString(), 0, false, QString(), {}, {});
}

int MetaDataModel::getColumn(const QString &name) const
{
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
    return replacesDocument && entry >= 0 && entry < replacesDocument->size()
            && replacesDocument->at(entry);
}

bool MetaDataModel::entryReplacesReservation(int entry) const
{
    return replacesReservation && entry >= 0 && entry < replacesReservation->size()
            && replacesReservation->at(entry);
}

bool MetaDataModel::isLocked(int formIndex, int entry) const
{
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
    const bool linkToRevision = formIndex >= 0 && forms.at(formIndex).isLinkToRevision();
    if ((!linkToRevision && replacesDocument) || replacesReservation)
        return true;

    const QString s = value.toString();
    const QString type = field.getFormFieldType();
    auto refuse = [&](const QString &suffix) {
        if (message)
            *message = QStringLiteral("Field '") + field.name + suffix;
        return false;
    };
    const QString notEmpty = QStringLiteral("' can not be empty");
    const QString required = QStringLiteral("' is required to be filled in");

    if (type == QLatin1String("TEXT")) {
        if (field.isRequired() && s.isEmpty())
            return refuse(notEmpty);
        for (const RestFormFieldOption &option : field.options) {
            if (option.getValue() != QLatin1String("true"))
                continue;
            if (option.name == QLatin1String("Email")) {
                if (s.isEmpty())
                    return refuse(notEmpty);
                QRegExp email(QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}\\b"));
                if (!email.exactMatch(s.toUpper()))
                    return refuse(QStringLiteral("' has to be a valid email address"));
            } else if (option.name == QLatin1String("Url")) {
                if (s.isEmpty())
                    return refuse(notEmpty);
                if (!QUrl(s, QUrl::TolerantMode).isValid())
                    return refuse(QStringLiteral("' has to be a valid URL"));
            }
        }
    } else if (type == QLatin1String("NUMBER")) {
        if (s.isEmpty())
            return field.isRequired() ? refuse(required) : true;
        const double v = s.toDouble();
        for (const RestFormFieldOption &option : field.options) {
            const QString limit = option.getValue();
            if (option.name == QLatin1String("Min") && !limit.isEmpty()) {
                if (v < limit.toDouble())
                    return refuse(QStringLiteral("' can not have a value lower than ") + limit);
            } else if (option.name == QLatin1String("Max") && !limit.isEmpty()) {
                if (v > limit.toDouble())
                    return refuse(QStringLiteral("' can not have a value higher than ") + limit);
            } else if (v == 0) {
                return refuse(QStringLiteral("' can not be 0"));
            }
        }
    } else if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME")) {
        qDebug() << "date or datetime";
        qDebug() << field.isRequired();
        qDebug() << "stringValue: " << s;
        if (field.isRequired() && s.isEmpty())
            return refuse(required);
    } else if (type == QLatin1String("TIME") || type == QLatin1String("CURRENCY")) {
        if (field.isRequired() && s.isEmpty())
            return refuse(required);
    } else if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
        const QList<RestQueryRecord> records = field.getQuery().getRecords();
        // "---" is no choice. A list without choices can't be filled in at all.
        const bool none = s.isEmpty() || s == QLatin1String("---");
        if (none && field.isRequired() && !records.isEmpty())
            return refuse(required);
        // Only a record's text reaches the server as a choice: any other text
        // would be shown as the first entry and stored as nothing.
        if (!none && std::none_of(records.cbegin(), records.cend(),
                                  [&](const RestQueryRecord &record) { return record.text == s; }))
            return refuse(QStringLiteral("' has no choice '") + s + QLatin1Char('\''));
    } else if (type == QLatin1String("CHECKBOX")) {
        if (field.isRequired() && !value.toBool())
            return refuse(QStringLiteral("' must be checked"));
    }
    return true;
}
