#pragma once

#include "base/FolderHandle.h"
#include "synch/SynchJournalLine.h"
#include "synch/UploadIntent.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class SynchStateAccess;

// The journal beside a folder's state file: each entry written, and each
// upload about to be sent, is appended to it synced, so a run killed before
// the state file is saved loses nothing. The next run folds it in.
class SynchStateJournal
{
public:
    SynchStateJournal(const FolderHandle &folder, SynchStateAccess &access);
    ~SynchStateJournal();
    SynchStateJournal(const SynchStateJournal &) = delete;
    SynchStateJournal &operator=(const SynchStateJournal &) = delete;

    static const QString name;
    // Bytes of a line, its line end included, beyond any an entry makes: a
    // longer line is damage and is not read into memory whole.
    static constexpr qint64 lineLimit = 4 << 20;
    // The most it may hold, read line by line.
    static constexpr qint64 limit = qint64(256) << 20;

    QString path() const;

    // One line the journal may hold, as read back: an entry's group and
    // values, or an upload's intent.
    struct Line
    {
        QString group;
        SynchJournalLine::Values values;
        std::optional<UploadIntent> intent;
    };
    // The line when it is one the writers write (an upload or a download
    // entry, a content list's record, an intent); none for damage.
    static std::optional<Line> parse(const QByteArray &line);

    // Calls fold with each well-formed line of the journal there, in order,
    // and warns of the damaged ones. True when a journal was read whole;
    // false when there is none, or it was refused (and what was folded of
    // it must not be saved).
    bool replay(const std::function<void(const Line &)> &fold);

    // Whether lines can be appended (the journal opens for writing).
    bool canAppend();
    // Appends line, synced; false (and the access says why) when it failed.
    bool append(const QByteArray &line);
    // Closes it: everything it holds is in the state file now.
    void close();
    // Replaced by one holding text only, written beside and renamed over.
    bool keepOnly(const QByteArray &text);
    // Removed; a warning when that failed.
    void remove();

private:
    // Opens it to append to: made new, or the one there when it is the
    // run's own.
    bool open();

    FolderHandle m_dir;
    SynchStateAccess &m_access;
    std::unique_ptr<QFile> m_file;
};
