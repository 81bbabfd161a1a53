#pragma once

#include "synch/TransferSynchs.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>

// A finished transfer saved as synchs, recorded on Qt's global pool so the
// window stays responsive: the state of its files, then the synchs. It
// belongs to no window: a window closed meanwhile loses nothing, the
// recording goes on to its end, which says what was refused in one box and
// then deletes this object.
class SynchRecording : public QObject
{
    Q_OBJECT
public:
    // Starts recording plan; connect to ended() at once, from the same
    // thread, for the window's own end.
    static SynchRecording *start(TransferSynchs::Plan plan);

signals:
    void ended();

private:
    SynchRecording() = default;
    void finish();

    QFutureWatcher<QList<TransferSynchs::Refusal>> m_watcher;
};
