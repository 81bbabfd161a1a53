#include "synch/SynchStateJournal.h"

#include "base/WarningListener.h"

#include "synch/HiddenFile.h"
#include "synch/SynchContentListRecord.h"
#include "synch/SynchStateAccess.h"
#include "synch/SynchStateKeys.h"
#include "synch/SynchWalkSteps.h"

#include <QFile>

#include <easylogging++.h>

#include <cerrno>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

using SynchStateKeys::keyDescription;
using SynchStateKeys::keyDocument;
using SynchStateKeys::keyHash;
using SynchStateKeys::keyName;
using SynchStateKeys::keyRevision;
using SynchStateKeys::keyStatus;

// Data and size of an appended line on the disk, not only in the cache.
bool syncJournalToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return file.flush();
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

// The two kinds of entry, each with its keys in the order they are
// written: an upload's group is a file name, a download's a document id.
bool isEntry(const QString &group, const SynchJournalLine::Values &values, const QStringList &keys)
{
    const auto isNumber = SynchJournalLine::isNumber;
    const auto value = [&](const QString &key) { return values.at(keys.indexOf(key)).second; };
    const QString hash = keys.contains(keyHash) ? value(keyHash) : QString();
    const bool hashOk = hash.isEmpty() || SynchJournalLine::isHexDigest(hash);
    if (keys == QStringList{keyDocument, keyRevision, keyDescription, keyStatus, keyHash}) {
        // A file name of the folder: a backslash is a name's own character here.
        return SynchWalkSteps::isUsableName(group) && isNumber(value(keyDocument)) &&
                isNumber(value(keyRevision)) && isNumber(value(keyStatus)) && hashOk;
    }
    if (keys == QStringList{keyName, keyRevision, keyDescription, keyStatus, keyHash})
        return isNumber(group) && isNumber(value(keyRevision)) && isNumber(value(keyStatus)) &&
                hashOk;
    return SynchContentListRecord::isRecord(group, keys, hash);
}

} // namespace

const QString SynchStateJournal::name = QStringLiteral(".property.journal");

SynchStateJournal::SynchStateJournal(const FolderHandle &folder, SynchStateAccess &access)
    : m_dir(folder), m_access(access)
{ }

SynchStateJournal::~SynchStateJournal() = default;

QString SynchStateJournal::path() const
{
    return m_dir.pathOf(name);
}

std::optional<SynchStateJournal::Line> SynchStateJournal::parse(const QByteArray &text)
{
    Line line;
    if (!SynchJournalLine::decode(text, &line.group, &line.values))
        return std::nullopt;
    QStringList keys;
    for (const auto &value : qAsConst(line.values))
        keys.append(value.first);
    if (keys == UploadIntent::keys) {
        line.intent = UploadIntent::fromValues(line.group, line.values);
        return line.intent ? std::make_optional(line) : std::nullopt;
    }
    return isEntry(line.group, line.values, keys) ? std::make_optional(line) : std::nullopt;
}

bool SynchStateJournal::replay(const std::function<void(const Line &)> &fold)
{
    QFile file;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    if (!m_dir.openForReading(file, name, &kind, &info)) {
        m_access.refuseUnreadable(path(), kind);
        return false;
    }
    if (!m_access.isOwnFile(path(), info, limit))
        return false;
    // A damaged journal (a crash, a full disk, another program) must not put
    // junk into the state file for good: only lines the writers write are
    // folded in.
    int skipped = 0;
    qint64 total = 0;
    QByteArray buffer(int(lineLimit) + 1, Qt::Uninitialized);
    // Bounded also when it grows while it is read.
    const auto readLine = [&] {
        const qint64 n = total > limit ? 0 : file.readLine(buffer.data(), buffer.size());
        total += qMax<qint64>(n, 0);
        return n > 0 ? QByteArray::fromRawData(buffer.constData(), int(n)) : QByteArray();
    };
    for (QByteArray text = readLine(); !text.isEmpty(); text = readLine()) {
        if (text.endsWith('\n')) {
            const std::optional<Line> line = parse(text.chopped(1));
            if (line)
                fold(*line);
            else
                ++skipped;
            continue;
        }
        // No line end: the last line cut short by a crash, or a line longer
        // than any entry, whose rest is passed over.
        ++skipped;
        while (!text.isEmpty() && !text.endsWith('\n'))
            text = readLine();
    }
    // What was read up to a failure is not folded in alone: the state is
    // refused.
    if (!m_access.isReadWhole(path(), file, kind, info, total, limit))
        return false;
    file.close();
    if (skipped > 0)
        WarningListener::warn(
                QStringLiteral("Skipped %1 damaged line(s) of the synch journal ").arg(skipped) +
                path());
    return true;
}

bool SynchStateJournal::canAppend()
{
    if (!m_access.usable())
        return false;
    if (!m_file && !open() && !m_access.usable())
        m_access.refusedWrite();
    return m_file->isOpen();
}

bool SynchStateJournal::open()
{
    m_file = std::make_unique<QFile>();
    // Made here, or else the run's own one that is there: never a name
    // planted meanwhile taken for a new journal.
    if (m_dir.createForAppend(*m_file, name)) {
        setFileHidden(path());
        return true;
    }
    if (errno != EEXIST)
        return m_access.writeFailed();
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    if (!m_dir.openForAppend(*m_file, name, &kind, &info))
        return m_access.refuseUnreadable(path(), kind) && m_access.writeFailed();
    if (m_access.isOwnFile(path(), info, limit))
        return true;
    m_file->close();
    return false;
}

bool SynchStateJournal::append(const QByteArray &line)
{
    if (!canAppend())
        return false;
    // Never one the next run would refuse to read.
    if (m_file->size() + line.size() > limit) {
        errno = EFBIG;
        return m_access.writeFailed();
    }
    return (m_file->write(line) == line.size() && syncJournalToDisk(*m_file)) ||
            m_access.writeFailed();
}

void SynchStateJournal::close()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

bool SynchStateJournal::keepOnly(const QByteArray &text)
{
    // Written beside and renamed over, as the state file is.
    if (!m_dir.replace(name, text, SynchStateAccess::temporaryMark()))
        return m_access.writeFailed();
    setFileHidden(path());
    return true;
}

void SynchStateJournal::remove()
{
    if (m_dir.kindOf(name) != RegularFile::Kind::Missing && !m_dir.remove(name))
        LOG(WARNING) << "Could not remove " << path().toStdString();
}
