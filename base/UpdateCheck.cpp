/*
 * Version comparison and the timing of the update notice. versionCheck reads the published
 * versions from a JSON body and compares this platform's entry with the running version through
 * isNewerVersion. isUpdateCheckDue keeps the last seen version and the last notice time in the
 * update settings group.
 */
#include "base/UpdateCheck.h"

#include "base/Globals.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <easylogging++.h>

namespace Utils {

bool isNewerVersion(QString a, QString b)
{
    const QStringList partsA = a.split('.');
    const QStringList partsB = b.split('.');
    // Only a's parts drive the loop, so extra parts of b are ignored: "2.10" against "2.9" is
    // newer because 10 > 9, but "1.2" against "1.2.1" is not.
    for (int i = 0; i < partsA.size(); ++i) {
        const int x = partsA.at(i).toInt();
        const int y = i < partsB.size() ? partsB.at(i).toInt() : 0;
        if (x > y)
            return true;
        if (x < y)
            return false;
    }
    return false;
}

bool versionCheck(QString body)
{
    // A body that is not a JSON object gives empty texts, and an empty version reads as 0.
    const QJsonObject versions = QJsonDocument::fromJson(body.toUtf8()).object();
    const QString win = versions.value("win").toString();
    const QString mac = versions.value("mac").toString();
    const QString linuxVersion = versions.value("linux").toString();
    LOG(INFO) << "Latest win version: " << win.toStdString();
    LOG(INFO) << "Latest mac version: " << mac.toStdString();
    LOG(INFO) << "Latest linux version: " << linuxVersion.toStdString();
    // Compare against what is published for the platform we run on.
#if defined(Q_OS_WIN)
    const QString latest = win;
#elif defined(Q_OS_MACOS)
    const QString latest = mac;
#else
    const QString latest = linuxVersion;
#endif
    return isNewerVersion(latest, Globals::version);
}

bool isUpdateCheckDue()
{
    auto settings = Globals::openSettings();
    settings->beginGroup(Globals::updateGroup);

    const QString stored = settings->value(Globals::keyUpdateVersion).toString();
    // On the first run, the current version becomes the stored one.
    if (stored.isEmpty()) {
        settings->setValue(Globals::keyUpdateVersion, Globals::version);
    } else if (!isNewerVersion(stored, Globals::version) && stored != Globals::version) {
        // Upgraded since the last check: remind again about newer versions.
        settings->setValue(Globals::keyUpdateVersion, Globals::version);
        settings->setValue(Globals::keyUpdateLastCheck, QString());
    }

    bool due = true;
    const QString lastCheck = settings->value(Globals::keyUpdateLastCheck).toString();
    // With no stored time the check is due; otherwise it is due once seven days have passed since
    // the stored TextDate time.
    if (!lastCheck.isEmpty()) {
        const QDateTime shown = QDateTime::fromString(lastCheck, Qt::TextDate);
        // An unreadable time doesn't silence the reminder for good.
        due = !shown.isValid() || shown.addDays(7) < QDateTime::currentDateTime();
    }
    settings->endGroup();
    Globals::makeSettingsPrivate(*settings);
    return due;
}

} // namespace Utils
