/*
 * Keeps synch records, each tying a local path to a remote folder id with a direction, in the
 * program's settings file as groups synch1, synch2 and onward. Adds take the first free number,
 * and deletes shift every later group down one so the numbers stay gapless. loadSynchs reads from
 * synch1 up to the first missing number into a cached list. Every function here that reads or
 * writes records, except the file check, takes one recursive mutex, so addSynch and getSynchs can
 * call loadSynchs while already holding it.
 */
#include "synch/SynchRecords.h"

#include "base/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

namespace {

// A group name is this prefix followed by its number, for example "synch3"; the stored id key
// holds the same number as text.
const QString groupPrefix = QStringLiteral("synch");
const QString keyId = QStringLiteral("id");
const QString keyLocalPath = QStringLiteral("localPath");
const QString keyFolderId = QStringLiteral("folderID");
const QString keyDirection = QStringLiteral("direction");
const QString keyDefaultStatus = QStringLiteral("defaultStatus");
const QString keyDefaultDescription = QStringLiteral("defaultDescription");
const QString keyDetailsList = QStringLiteral("detailsList");
const QString keyLastDone = QStringLiteral("lastDone");

// Adds and deletes of this process don't interleave their renumbering; the
// list is never rebuilt while another thread copies it.
QMutex recordsMutex(QMutex::Recursive);
// Cached result of the last loadSynchs; loadedSynchs returns it without opening the file.
QList<SynchEntry> synchList;

QString groupName(int number)
{
    return groupPrefix + QString::number(number);
}

bool hasGroup(QSettings &settings, const QString &name)
{
    return settings.childGroups().contains(name, Qt::CaseSensitive);
}

QString nowText()
{
    // Written in ISO form so loadSynchs can read it back with the same format; missing or garbled
    // text loads as an invalid QDateTime.
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

// Returns the lowest unused number, not one past the highest: with synch1, synch2 and synch4
// present it returns 3.
int firstFreeNumber(QSettings &settings)
{
    const QStringList groups = settings.childGroups();
    int number = 1;
    while (groups.contains(groupName(number), Qt::CaseSensitive))
        ++number;
    return number;
}

// The remote folder id is kept as decimal text and read into a number
// here, once; an empty text, or one that is no number, names none.
std::optional<int> storedFolderId(const QSettings &settings)
{
    bool isNumber = false;
    const int id = settings.value(keyFolderId).toString().toInt(&isNumber, 10);
    return isNumber ? std::optional<int>(id) : std::nullopt;
}

void finish(QSettings &settings)
{
    // Each path that writes calls this after its last change and before returning.
    Globals::makeSettingsPrivate(settings);
}

// The id is appended to the prefix as given, so "3" addresses group synch3.
void setKey(const QString &id, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&recordsMutex);
    auto settings = Globals::openSettings();
    settings->beginGroup(groupPrefix + id);
    settings->setValue(key, value);
    settings->endGroup();
    finish(*settings);
}

// Saves a new synch under the first free number, with the values its
// direction keeps besides the common ones, and reloads the list.
void addSynch(const QString &localPath, int folderID, const QString &direction,
              const QVariantMap &values)
{
    // Held across the reload as well, so no delete can renumber between the write and the
    // read-back.
    QMutexLocker locker(&recordsMutex);
    {
        auto settings = Globals::openSettings();
        const int number = firstFreeNumber(*settings);
        settings->beginGroup(groupName(number));
        settings->setValue(keyId, QString::number(number));
        settings->setValue(keyLocalPath, localPath);
        settings->setValue(keyFolderId, QString::number(folderID));
        // The direction-specific values go in before lastDone and direction, so those two keys
        // always end up with the values set here.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        settings->setValue(keyLastDone, nowText());
        settings->setValue(keyDirection, direction);
        settings->endGroup();
        finish(*settings);
    }
    // The inner scope has already ended this settings object before loadSynchs opens its own.
    loadSynchs();
}

} // namespace

SynchEntry::SynchEntry(QString id, QString localPath, std::optional<int> folderID,
                       QDateTime lastDone, QString direction, QString defaultStatus,
                       QString defaultDescription, bool detailsList)
    : id(std::move(id)), localPath(std::move(localPath)), folderID(folderID),
      direction(std::move(direction)), defaultStatus(std::move(defaultStatus)),
      defaultDescription(std::move(defaultDescription)), detailsList(detailsList),
      lastDone(std::move(lastDone))
{ }

bool SynchEntry::isUpload() const
{
    return direction == QLatin1String("master");
}

bool SynchEntry::isDownload() const
{
    return direction == QLatin1String("slave");
}

QString SynchEntry::folderIdText() const
{
    // Without a numeric id this falls back to the raw stored text, which only loadSynchs fills in.
    return folderID ? QString::number(*folderID) : folderText;
}

void addMasterSynch(const QString &localPath, int folderID, const QString &defaultStatus,
                    const QString &defaultDescription)
{
    // A master synch is one that isUpload reports; it keeps a default status and description
    // instead of the details flag.
    addSynch(localPath, folderID, QStringLiteral("master"),
             {{keyDefaultStatus, defaultStatus}, {keyDefaultDescription, defaultDescription}});
}

void addSlaveSynch(const QString &localPath, int folderID, bool detailsList)
{
    addSynch(localPath, folderID, QStringLiteral("slave"), {{keyDetailsList, detailsList}});
}

void deleteSynch(const QString &id)
{
    QMutexLocker locker(&recordsMutex);
    auto settings = Globals::openSettings();
    settings->remove(groupPrefix + id);

    bool ok = false;
    const int deleted = id.toInt(&ok, 10);
    // A non-numeric id loses its group but triggers no renumbering.
    if (!ok) {
        finish(*settings);
        return;
    }
    // Every value key except id, which is rewritten from the new number instead.
    static const QStringList moved = {keyLocalPath,          keyFolderId, keyDefaultStatus,
                                      keyDefaultDescription, keyLastDone, keyDirection,
                                      keyDetailsList};
    int k = deleted + 1;
    // Deleting 3 with synch4 and synch5 present copies synch4 into synch3 and synch5 into synch4,
    // leaves k at 6, and then removes synch5.
    while (hasGroup(*settings, groupName(k))) {
        QStringList values;
        settings->beginGroup(groupName(k));
        for (const QString &key : moved)
            values << settings->value(key).toString();
        settings->endGroup();

        settings->beginGroup(groupName(k - 1));
        settings->setValue(keyId, QString::number(k - 1));
        for (int i = 0; i < moved.size(); ++i)
            settings->setValue(moved.at(i), values.at(i));
        settings->endGroup();
        ++k;
    }
    // Only when something moved; otherwise the deleted group was the last one and is already gone.
    if (k > deleted + 1)
        settings->remove(groupName(k - 1));
    finish(*settings);
}

void loadSynchs()
{
    QMutexLocker locker(&recordsMutex);
    QList<SynchEntry> list;
    {
        auto settings = Globals::openSettings();
        const QStringList groups = settings->childGroups();
        // Stops at the first missing number, so groups after a gap are not loaded.
        for (int n = 1; groups.contains(groupName(n), Qt::CaseSensitive); ++n) {
            settings->beginGroup(groupName(n));
            list.append(SynchEntry(
                    settings->value(keyId).toString(), settings->value(keyLocalPath).toString(),
                    storedFolderId(*settings),
                    QDateTime::fromString(settings->value(keyLastDone).toString(), Qt::ISODate),
                    settings->value(keyDirection).toString(),
                    settings->value(keyDefaultStatus).toString(),
                    settings->value(keyDefaultDescription).toString(),
                    settings->value(keyDetailsList, false).toBool()));
            // Kept so folderIdText can still show a folder id that did not parse as a number.
            list.last().folderText = settings->value(keyFolderId).toString();
            settings->endGroup();
        }
    }
    synchList = list;
}

QString synchRecordsFile()
{
    return Globals::settingsFilePath();
}

bool synchRecordsReadable(QString *problem)
{
    const QString path = synchRecordsFile();
    const QFileInfo info(path);
    // A missing file counts as readable, but a dangling symlink goes on and fails to open.
    if (!info.exists() && !info.isSymLink())
        return true;
    // QSettings reads an unreadable file, or any bytes at all, as an empty
    // one, and a run would then quietly do nothing.
    QFile file(path);
    // The caller must pass a non-null problem, since each failing path writes through it.
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("can't be read (") + file.errorString() + QLatin1Char(')');
        return false;
    }
    QByteArray text;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // A NUL byte anywhere marks the file as binary rather than INI text.
        if (line.contains('\0')) {
            *problem = QStringLiteral("is not an INI file");
            return false;
        }
        // Only lines that carry content count; blanks and ';' or '#' comments are dropped.
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('#'))
            text += line;
    }
    if (file.error() != QFileDevice::NoError) {
        *problem = QStringLiteral("can't be read (") + file.errorString() + QLatin1Char(')');
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError) {
        *problem = QStringLiteral("can't be read");
        return false;
    }
    bool keys = false;
    // Counts a key only if its last path part is not empty.
    for (const QString &key : settings.allKeys())
        keys = keys || !key.section(QLatin1Char('/'), -1).isEmpty();
    // Content lines that produced no keys at all, for example a file holding only "[synch1]", are
    // rejected too.
    if (settings.status() == QSettings::FormatError || (!text.isEmpty() && !keys)) {
        *problem = QStringLiteral("is not an INI file");
        return false;
    }
    return true;
}

QList<SynchEntry> getSynchs()
{
    QMutexLocker locker(&recordsMutex);
    // Reloads first, so the copy reflects the file rather than the cache.
    loadSynchs();
    return synchList;
}

QList<SynchEntry> loadedSynchs()
{
    QMutexLocker locker(&recordsMutex);
    return synchList;
}

void setSynchDefaultDescription(const QString &id, const QString &description)
{
    setKey(id, keyDefaultDescription, description);
}

void setSynchDefaultStatus(const QString &id, int statusId)
{
    // Stored as decimal text, the same form deleteSynch copies.
    setKey(id, keyDefaultStatus, QString::number(statusId));
}

void setSynchDetailsList(const QString &id, bool value)
{
    setKey(id, keyDetailsList, value);
}

bool setSynchLastDone(const SynchEntry &entry)
{
    QMutexLocker locker(&recordsMutex);
    auto settings = Globals::openSettings();
    const QStringList groups = settings->childGroups();
    const auto holds = [&](const QString &group) {
        settings->beginGroup(group);
        // Two absent folder ids compare equal, so records whose folder text is not a number match
        // on path alone.
        const bool same = settings->value(keyLocalPath).toString() == entry.localPath &&
                storedFolderId(*settings) == entry.folderID;
        settings->endGroup();
        return same;
    };
    // Its own group first; a delete may have moved it down since the run began.
    QString target;
    if (groups.contains(groupPrefix + entry.id, Qt::CaseSensitive) && holds(groupPrefix + entry.id))
        target = groupPrefix + entry.id;
    // Falls back to the lowest-numbered group with the same path and folder.
    for (int n = 1; target.isEmpty() && groups.contains(groupName(n), Qt::CaseSensitive); ++n) {
        if (holds(groupName(n)))
            target = groupName(n);
    }
    // No match means the record was deleted during the run; nothing is written and the caller
    // learns it from false.
    if (target.isEmpty())
        return false;
    settings->beginGroup(target);
    settings->setValue(keyLastDone, nowText());
    settings->endGroup();
    finish(*settings);
    return true;
}
