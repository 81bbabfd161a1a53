#pragma once

#include "RestFormFieldOption.h"
#include "RestObject.h"
#include "RestQuery.h"

#include <QList>

// One field of a metadata form. An ADDRESS field spreads over one column per
// child; every other field takes one column.
class RestFormField : public RestObject
{
public:
    RestFormField();
    RestFormField(QString objectType, int id, QString name, int queryId, bool required,
                  QString formFieldType, QList<RestFormField> children,
                  QList<RestFormFieldOption> options);

    QString toString() const override;

    QString getFormFieldType() const { return formFieldType; }
    void setFormFieldType(const QString &value);
    void setChildren(const QList<RestFormField> &value);
    int getColumnCount() const { return columnCount; }
    // The field filling column i of this field; i must be below getColumnCount().
    const RestFormField &getSubField(int i) const;
    bool isRequired() const { return required; }
    void setRequired(bool value) { required = value; }
    void setQueryId(int value) { queryId = value; }
    QList<RestFormFieldOption> getOptions() const { return options; }
    void setOptions(const QList<RestFormFieldOption> &value) { options = value; }
    RestQuery getQuery() const { return query; }
    // Sorts the records by text when the field has the option Sort=true.
    void setQuery(const RestQuery &value);
    void updateColumnCount();

    int queryId = 0;
    int columnCount = 1;
    bool required = false;
    QString formFieldType;
    QList<RestFormField> children;
    QList<RestFormFieldOption> options;
    RestQuery query;
};
