#include "synch/FolderDigests.h"

#include "crypto/FileDigest.h"

#include <QHash>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>

// Named, not file-local: FolderDigests::Shared holds its slots.
namespace FolderDigestSlots {

// What tells a file read ahead from the same path at the walk's turn.
struct Signature
{
    qint64 size = -1;
    qint64 seconds = 0;
    quint64 node = 0;
    qint32 nanoseconds = 0;

    bool operator==(const Signature &other) const
    {
        return size == other.size && seconds == other.seconds && nanoseconds == other.nanoseconds &&
                node == other.node;
    }
};

// Kept small: a folder may hold many files.
struct Slot
{
    Signature signature;
    char digest[20];
    std::atomic<char> state{0};
    bool found = false;
};

} // namespace FolderDigestSlots

namespace {

using FolderDigestSlots::Signature;
using FolderDigestSlots::Slot;

Signature signatureOf(const FolderHandle::Info &info)
{
    Signature signature;
    signature.size = info.size;
    signature.seconds = info.modifiedNs / 1000000000;
    signature.nanoseconds = qint32(info.modifiedNs % 1000000000);
    signature.node = info.node;
    return signature;
}

// false when name is no plain file that can be looked at. A link is not
// followed: a file moved away and linked back has the same signature as
// before.
bool signatureOf(const FolderHandle &folder, const QString &name, Signature *signature)
{
    const FolderHandle::Info info = folder.info(name);
    if (info.kind != RegularFile::Kind::Regular)
        return false;
    *signature = signatureOf(info);
    return true;
}

// A slot's state; a new slot is Waiting.
enum SlotState : char { Waiting, Reading, Done };
static_assert(Waiting == 0, "a new slot starts as Waiting");

// Files of a folder read ahead at most: beyond, a huge folder's files are
// read in place, and the memory stays what it was.
constexpr int aheadLimit = 8192;

// Few threads of their own: the global pool serves the window's work, and
// the walk's thread reads files too.
struct DigestPool : QThreadPool
{
    DigestPool() { setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4)); }
};

QThreadPool &digestPool()
{
    // Its idle threads are ended when the program ends.
    static DigestPool pool;
    return pool;
}

} // namespace

struct FolderDigests::Shared
{
    FolderHandle folder;
    QStringList names;
    QHash<QString, int> index;
    std::unique_ptr<Slot[]> entries;
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0; // tasks started and not yet ended, under mutex
    // Callers waiting for a file a thread is reading: only then does a
    // thread take the lock when it is done with one.
    std::atomic<int> waiting{0};

    void read(int i)
    {
        Slot &slot = entries[size_t(i)];
        // The opened file's own stat, before the read: a write during it
        // changes what the walk finds at its turn.
        FolderHandle::Info info;
        const int fd = folder.openFile(names.at(i), O_RDONLY, nullptr, &info);
        if (fd >= 0) {
            const QByteArray digest = FileDigest::sha1Of(fd, info.size);
            FolderHandle::closeFile(fd);
            if (digest.size() == int(sizeof slot.digest)) {
                std::memcpy(slot.digest, digest.constData(), sizeof slot.digest);
                slot.signature = signatureOf(info);
                slot.found = true;
            }
        }
        slot.state.store(Done);
        if (waiting.load() > 0) {
            // Taken once: a waiter is either still before its check or
            // already asleep.
            {
                const std::lock_guard<std::mutex> lock(mutex);
            }
            changed.notify_all();
        }
    }

    void work()
    {
        const int count = names.size();
        for (int i = next++; i < count && !cancelled; i = next++) {
            char expected = Waiting;
            if (entries[size_t(i)].state.compare_exchange_strong(expected, Reading))
                read(i);
        }
    }
};

namespace {

class DigestTask : public QRunnable
{
public:
    explicit DigestTask(std::shared_ptr<FolderDigests::Shared> shared) : m_shared(std::move(shared))
    { }

    void run() override
    {
        // Nothing may leave a pool task; a task that fails leaves its files
        // to the walk.
        try {
            m_shared->work();
        } catch (...) { }
        {
            const std::lock_guard<std::mutex> lock(m_shared->mutex);
            --m_shared->running;
        }
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<FolderDigests::Shared> m_shared;
};

} // namespace

FolderDigests::FolderDigests(const FolderHandle &folder, const QStringList &names)
    : m_shared(std::make_shared<Shared>())
{
    Shared &shared = *m_shared;
    shared.folder = folder;
    shared.names = names.mid(0, aheadLimit);
    const int count = shared.names.size();
    shared.entries.reset(new Slot[size_t(count)]);
    shared.index.reserve(count);
    for (int i = 0; i < count; ++i)
        shared.index.insert(shared.names.at(i), i);
    QThreadPool &pool = digestPool();
    const int tasks = qMin(pool.maxThreadCount(), count);
    for (int i = 0; i < tasks; ++i) {
        {
            const std::lock_guard<std::mutex> lock(shared.mutex);
            ++shared.running;
        }
        pool.start(new DigestTask(m_shared));
    }
}

FolderDigests::~FolderDigests()
{
    m_shared->cancelled = true;
    finish();
}

void FolderDigests::finish()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->changed.wait(lock, [this] { return m_shared->running == 0; });
}

QByteArray FolderDigests::take(const QString &name)
{
    Shared &shared = *m_shared;
    const auto it = shared.index.constFind(name);
    if (it == shared.index.cend())
        return QByteArray();
    Slot &slot = shared.entries[size_t(it.value())];
    char expected = Waiting;
    // Not begun: the caller reads it now, and no thread will.
    if (slot.state.compare_exchange_strong(expected, Done))
        return QByteArray();
    if (expected == Reading) {
        ++shared.waiting;
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&slot] { return slot.state.load() == Done; });
        --shared.waiting;
    }
    if (!slot.found)
        return QByteArray();
    // Handed out once.
    slot.found = false;
    Signature now;
    if (!signatureOf(shared.folder, name, &now) || !(now == slot.signature))
        return QByteArray();
    return QByteArray(slot.digest, int(sizeof slot.digest));
}
