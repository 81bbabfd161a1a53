#pragma once

#include <QString>
#include <QStringList>

// One selectable record of a choice or relation field. `text` is always
// `values` joined with ", ".
class RestQueryRecord
{
public:
    RestQueryRecord() = default;
    RestQueryRecord(int id, QStringList values);

    void setId(int value) { id = value; }
    // Empty values are not kept.
    void addValue(const QString &value);
    QString firstValue() const;
    void updateText();

    int id = 0;
    QStringList values;
    QString text;
};
