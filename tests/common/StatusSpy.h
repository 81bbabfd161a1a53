#pragma once

#include "base/ModelItemStatus.h"

#include <QMap>
#include <QObject>
#include <QStringList>

// Records a transfer worker's item status updates as the GUI thread gets
// them (queued, as a dialog does): "index status message" in arrival order.
//
//     StatusSpy statuses(thread);
//     ... run the thread, let queued events through ...
//     QCOMPARE(statuses.latest(), QStringList({"1 Successful", ...}));
class StatusSpy : public QObject
{
public:
    template<typename Worker>
    explicit StatusSpy(Worker *worker)
    {
        connect(worker, &Worker::itemStatusChanged, this,
                [this](int index, const ModelItemStatus &status) {
                    updates << QString::number(index) + " " + QString::number(status.status) + " " +
                                    status.message;
                    last.insert(index, QString::number(status.status) + " " + status.message);
                });
    }

    // Every update, in arrival order.
    QStringList updates;

    // The last update of each item, by index, as "status message".
    QStringList latest() const { return last.values(); }

private:
    QMap<int, QString> last;
};
