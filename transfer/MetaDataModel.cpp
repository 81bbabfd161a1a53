/*
 * Lays the metadata forms out as one row of columns. The constructor sums each field's column
 * count, and getFormField walks the same order to turn a column back into its field.
 */
#include "MetaDataModel.h"

MetaDataModel::MetaDataModel(QList<RestForm> forms, QList<bool> *replacesDocument,
                             QList<bool> *replacesReservation)
    : valid(true), forms(std::move(forms)), replacesDocument(replacesDocument),
      replacesReservation(replacesReservation)
{
    for (const RestForm &form : qAsConst(this->forms))
        for (const RestFormField &field : form.fields)
            columnCount += field.getColumnCount();
}

RestFormField MetaDataModel::getFormField(const int &column, int *formIndex) const
{
    if (column >= 0 && column < columnCount) {
        // b counts down by each field's width: with widths 1 and 3, column 2 passes the first
        // field (b = 1) and gets part 1 of the second.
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
