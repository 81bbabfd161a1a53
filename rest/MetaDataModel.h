#pragma once

#include "rest/RestForm.h"
#include "rest/RestFormField.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// The metadata forms of an upload's destination laid out as columns: each
// form's fields in order, an ADDRESS field spread over its parts.
class MetaDataModel
{
public:
    // One flag per upload list entry; shared with whoever built them, so
    // copies of the model keep them alive and nothing leaks.
    using Flags = std::shared_ptr<QList<bool>>;

    MetaDataModel() = default;
    MetaDataModel(QList<RestForm> forms, Flags replacesDocument, Flags replacesReservation);

    // The field of a column (an address part for ADDRESS fields); an empty
    // field outside the columns. formIndex, when given, gets the form's index.
    RestFormField getFormField(const int &column, int *formIndex) const;
    // First column whose field name equals name exactly, or -1.
    int getColumn(const QString &name) const;
    QString getFieldName(const int &column) const;
    QList<RestForm> getForms() const { return forms; }
    int getColumnCount() const { return columnCount; }
    bool isValid() const { return valid; }

    // Whether an entry's value for the column is acceptable; otherwise the
    // reason goes to *message. Entries whose metadata the server keeps are
    // not checked.
    bool validate(int column, const QVariant &value, bool replacesDocument,
                  bool replacesReservation, QString *message) const;

    // The entry's flags; false for an entry the lists don't cover.
    bool entryReplacesDocument(int entry) const;
    bool entryReplacesReservation(int entry) const;
    // True when the entry's stored metadata may not be changed for a form.
    bool isLocked(int formIndex, int entry) const;

    bool valid = false;
    int columnCount = 0;
    QList<RestForm> forms;
    Flags replacesDocument;
    Flags replacesReservation;
};
