#include "transfer/EntryStatuses.h"

#include <QAbstractItemModel>

bool EntryStatuses::show(QAbstractItemModel *model, int progressColumn, int row,
                         const ModelItemStatus &status)
{
    if (!model || row >= model->rowCount())
        return false;
    model->setData(model->index(row, progressColumn), QVariant::fromValue(status), Qt::EditRole);
    return true;
}
