#pragma once

#include "rest/RestOperation.h"

#include <QObject>
#include <QString>

// The open tasks post their outcome through this channel's signal, which the
// opens take queued with themselves as the context: a result that arrives
// after they went (or after stop() let go of the channel) goes nowhere.
class OpenTaskChannel : public QObject
{
    Q_OBJECT

public:
    // Cancels the tasks' downloads (their own operation, no other work's)
    // and drops their results.
    void detach()
    {
        operation.setCancelled(true);
        disconnect(this, &OpenTaskChannel::finished, nullptr, nullptr);
    }

    RestOperation operation;

signals:
    void finished(int documentId, const QString &path, bool ok, const QString &userText,
                  const QString &logText);
};
