/*
 * Makes and recognises the fixed cancel status, turns a failed call's outcome into a status, and
 * writes a status into a list model's progress column.
 */
#include "transfer/EntryStatuses.h"

#include <QAbstractItemModel>

namespace {

const QString canceledByUser = QStringLiteral("Canceled by user");

} // namespace

ModelItemStatus EntryStatuses::canceled()
{
    return ModelItemStatus(Utils::MODELSTATUS::FAILED, canceledByUser);
}

bool EntryStatuses::isCanceled(const ModelItemStatus &status)
{
    // A cancel is recognised by equality with canceled(), so the fixed text above is what marks
    // it.
    return status == canceled();
}

ModelItemStatus EntryStatuses::ofFailedCall(const TransferCallFailures::Outcome &outcome)
{
    return outcome.then == TransferCallFailures::Then::Canceled
            ? canceled()
            : ModelItemStatus(Utils::MODELSTATUS::FAILED, outcome.shown);
}

bool EntryStatuses::show(QAbstractItemModel *model, int progressColumn, int row,
                         const ModelItemStatus &status)
{
    // A row past the model's end is refused and nothing is written.
    if (!model || row >= model->rowCount())
        return false;
    model->setData(model->index(row, progressColumn), QVariant::fromValue(status), Qt::EditRole);
    return true;
}
