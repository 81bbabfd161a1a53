/*
 * Implements one form field's column layout, its option-driven record sorting and its debug dump.
 * Every change to the type or the children goes through updateColumnCount, so columnCount stays in
 * step: an ADDRESS field with three children spans three columns, and any other field spans one.
 * getSubField then maps a column to the field that fills it.
 */
#include "RestFormField.h"

#include <algorithm>

RestFormField::RestFormField() = default;

RestFormField::RestFormField(QString objectType, int id, QString name, int queryId, bool required,
                             QString formFieldType, QList<RestFormField> children,
                             QList<RestFormFieldOption> options)
    : RestObject(std::move(objectType), id, std::move(name), 0), queryId(queryId),
      required(required), formFieldType(std::move(formFieldType)), children(std::move(children)),
      options(std::move(options))
{
    // Runs after every member is set, because the count reads both formFieldType and children.
    updateColumnCount();
}

void RestFormField::setFormFieldType(const QString &value)
{
    formFieldType = value;
    updateColumnCount();
}

void RestFormField::setChildren(const QList<RestFormField> &value)
{
    children = value;
    updateColumnCount();
}

void RestFormField::updateColumnCount()
{
    // An ADDRESS field with no children gets zero columns.
    columnCount = formFieldType == QLatin1String("ADDRESS") ? children.size() : 1;
}

const RestFormField &RestFormField::getSubField(int i) const
{
    // A one-column field fills its own column whatever i is; so does an ADDRESS field with exactly
    // one child, which returns itself rather than that child.
    if (columnCount == 1)
        return *this;
    // Here i must be below the number of children.
    return children.at(i);
}

void RestFormField::setQuery(const RestQuery &value)
{
    query = value;
    // Other field types keep their records in the order given.
    if (formFieldType != QLatin1String("CHOICE") && formFieldType != QLatin1String("RELATION"))
        return;
    for (const RestFormFieldOption &option : qAsConst(options)) {
        // Only the exact value "true" asks for sorting; any other value keeps the given order.
        if (option.name == QLatin1String("Sort") && option.value == QLatin1String("true")) {
            std::sort(query.records.begin(), query.records.end(),
                      [](const RestQueryRecord &a, const RestQueryRecord &b) {
                          // Compares lower-cased texts, so "apple" sorts before "Banana".
                          return a.text.toLower() < b.text.toLower();
                      });
        }
    }
}

QString RestFormField::toString() const
{
    // Required prints as 1 or 0, and each child and option adds its own full dump, so nested
    // fields appear in full.
    QString text = baseText() + QStringLiteral("\nQueryID: ") + QString::number(queryId) +
            QStringLiteral("\nRequired: ") + (required ? QLatin1Char('1') : QLatin1Char('0')) +
            QStringLiteral("\nFormFieldType: ") + formFieldType + QStringLiteral("\nChildren: ");
    for (const RestFormField &child : children)
        text += child.toString();
    text += QStringLiteral("\nOptions: ");
    for (const RestFormFieldOption &option : options)
        text += option.toString();
    return text + QLatin1Char('\n');
}
