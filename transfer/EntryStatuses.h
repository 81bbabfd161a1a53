#pragma once

#include "base/ModelItemStatus.h"
#include "transfer/TransferCallFailures.h"

#include <QList>
#include <QString>

class QAbstractItemModel;

// The statuses the transfer workers give their list's entries, shared by
// the upload and the download worker.
namespace EntryStatuses {

// The status of an entry whose transfer the user cancelled, or that the run
// never reached after the cancel: a cancel, not a failure.
ModelItemStatus canceled();
bool isCanceled(const ModelItemStatus &status);
// The status of an entry whose service call failed: its cancel, or the
// row's text as its reason.
ModelItemStatus ofFailedCall(const TransferCallFailures::Outcome &outcome);

// Gives the entry its status through set(index, status), and every entry
// below it the same code with the reason its folder failed. Children follow
// their parent in the list; any other child index is a malformed list and
// is skipped.
template<typename List, typename Set>
void setWithChildren(const List &entries, int index, const ModelItemStatus &status, const Set &set)
{
    set(index, status);
    const ModelItemStatus childStatus(status.status,
                                      QStringLiteral("Parent directory creation failed"));
    for (int child : entries.at(index).children) {
        if (child > index && child < entries.size())
            setWithChildren(entries, child, childStatus, set);
    }
}

// Writes a status into the list model's progress column (on the model's
// thread); false when the model is missing or has no such row.
bool show(QAbstractItemModel *model, int progressColumn, int row, const ModelItemStatus &status);

} // namespace EntryStatuses
