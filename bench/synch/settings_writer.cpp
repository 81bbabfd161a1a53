// Writes the settings file of bench/synch/run.sh the way the sign-in stores
// it: the server, the user and the obfuscated password, and one synch, an
// upload ("master", the default) or a download ("slave").
// Usage: ovt_synch_bench_settings <settings file> <server> <local folder> <folder id> [direction]
#include "base/CredentialObfuscator.h"
#include "base/Globals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s settings server folder folderId [direction]\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QSettings settings(file, QSettings::IniFormat);
    CredentialObfuscator obfuscator(Globals::obfuscationKey(file));
    settings.setValue("logindialog/server", QString::fromLocal8Bit(argv[2]));
    settings.setValue("logindialog/login", "ovt-user");
    settings.setValue("logindialog/passwd", obfuscator.obfuscate("ovt-pass"));
    settings.setValue("synch1/id", "1");
    settings.setValue("synch1/localPath", QString::fromLocal8Bit(argv[3]));
    settings.setValue("synch1/folderID", QString::fromLocal8Bit(argv[4]));
    settings.setValue("synch1/direction",
                      argc == 6 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("master"));
    settings.setValue("synch1/defaultStatus", "1");
    settings.setValue("synch1/defaultDescription", "bench");
    settings.setValue("synch1/lastDone", QDateTime::currentDateTime().toString(Qt::ISODate));
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}
