#pragma once

#include "rest/RestForm.h"
#include "rest/RestFormField.h"

#include <QList>

// The metadata forms of an upload's destination laid out as columns: each
// form's fields in order, an ADDRESS field spread over its parts.
class MetaDataModel
{
public:
    MetaDataModel() = default;
    MetaDataModel(QList<RestForm> forms, QList<bool> *replacesDocument,
                  QList<bool> *replacesReservation);

    // The field of a column (an address part for ADDRESS fields); an empty
    // field outside the columns. formIndex, when given, gets the form's index.
    RestFormField getFormField(const int &column, int *formIndex) const;
    QList<RestForm> getForms() const { return forms; }
    int getColumnCount() const { return columnCount; }
    bool isValid() const { return valid; }

    bool valid = false;
    int columnCount = 0;
    QList<RestForm> forms;
    QList<bool> *replacesDocument = nullptr;
    QList<bool> *replacesReservation = nullptr;
};
