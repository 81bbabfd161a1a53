/*
 * Each synch test is prepared by clearing the local folder, making a fresh program home, resetting
 * the fake service, and loading its store and the stored sign-in. Synch records are written into
 * the program's TobrinTransfer.conf. Runs go through the program home with no display, and the
 * synch log is read afterwards from the config folder.
 */
#include "SynchFixture.h"

#include "TestFiles.h"

#include <QDir>
#include <QSettings>

bool SynchFixture::begin(const QJsonObject &world)
{
    // The steps are chained with &&, so each one stops at the first failure and later steps do not
    // run.
    if (!clearLocal() || !makeProgramHome(m_program))
        return false;
    service().reset();
    return service().store(world) && storeSignIn();
}

bool SynchFixture::beginDownAndUp(const QJsonObject &world, int downFolder, int upFolder)
{
    // "down" is made empty and "up" gets its two files before the synchs that name them are saved.
    return begin(world) && QDir().mkpath(down()) &&
            writeLocal(QStringLiteral("up/a.txt"), "a v1") &&
            writeLocal(QStringLiteral("up/sub/b.txt"), "b v1") &&
            addSynch(1, down(), downFolder, QStringLiteral("slave")) &&
            addSynch(2, up(), upFolder, QStringLiteral("master"));
}

bool SynchFixture::addSynch(int n, const QString &localPath, int folderId, const QString &direction)
{
    // Each call opens the file anew, so records saved earlier by this method or by setSynchValue()
    // stay, under groups such as "synch1".
    QSettings settings(configPath(QStringLiteral("TobrinTransfer.conf")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("synch") + QString::number(n));
    // Numbers are stored as strings, and "id" repeats n.
    settings.setValue(QStringLiteral("id"), QString::number(n));
    settings.setValue(QStringLiteral("localPath"), localPath);
    settings.setValue(QStringLiteral("folderID"), QString::number(folderId));
    settings.setValue(QStringLiteral("direction"), direction);
    settings.setValue(QStringLiteral("defaultStatus"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("defaultDescription"), QStringLiteral("Sent by synch"));
    settings.setValue(QStringLiteral("detailsList"), false);
    settings.setValue(QStringLiteral("lastDone"), oldStamp);
    settings.endGroup();
    // sync() writes now, so status() reports this write and a program started later reads the
    // record.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool SynchFixture::setSynchValue(int n, const QString &key, const QVariant &value)
{
    QSettings settings(configPath(QStringLiteral("TobrinTransfer.conf")), QSettings::IniFormat);
    // For example, n 2 and key "lastDone" give "synch2/lastDone".
    const QString name = QStringLiteral("synch%1/%2").arg(n).arg(key);
    if (value.isValid())
        settings.setValue(name, value);
    else
        settings.remove(name);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString SynchFixture::down(const QString &name) const
{
    // For example, down("x.txt") gives "<local>/down/x.txt", and an empty name gives the folder
    // itself with no trailing slash.
    return localPath(QStringLiteral("down")) + (name.isEmpty() ? QString() : "/" + name);
}

QString SynchFixture::up(const QString &name) const
{
    return localPath(QStringLiteral("up")) + (name.isEmpty() ? QString() : "/" + name);
}

int SynchFixture::run(const QStringList &arguments)
{
    return programHome().runToEnd(arguments, programHome().environmentWithoutDisplay());
}

bool SynchFixture::startRun(QProcess &process, const QStringList &arguments)
{
    return programHome().start(process, arguments, programHome().environmentWithoutDisplay());
}

QString SynchFixture::log() const
{
    // readFile() returns empty bytes when the log is missing.
    return QString::fromUtf8(readFile(configPath(QStringLiteral("synch_log.txt"))));
}
