// Writes tagged lines through every writer of the program's log files, set up
// as the program does: the logger's own files, standard output (where the
// logger writes its ERROR lines too) and Qt's messages on standard error. Between its two
// halves it leaves "<gates>/<tag>.half" and waits for "<gates>/go", so a test
// can start a second run in between and let both write at once.
//
//   log_writer TAG COUNT GATES
#include "app/Startup.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <easylogging++.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    setUpLogging(1, argv);
    const QByteArray tag = argv[1];
    const int count = QByteArray(argv[2]).toInt();
    const QString gates = QString::fromLocal8Bit(argv[3]);

    const auto writeHalf = [&](int from) {
        for (int i = from; i < from + count; ++i) {
            LOG(INFO) << tag.constData() << " info " << i;
            LOG(ERROR) << tag.constData() << " error " << i;
            qWarning("%s qt %d", tag.constData(), i);
        }
    };
    writeHalf(0);
    QFile half(gates + QLatin1Char('/') + QString::fromLatin1(tag) + QStringLiteral(".half"));
    if (!half.open(QIODevice::WriteOnly))
        return 3;
    half.close();
    while (!QFile::exists(gates + QStringLiteral("/go")))
        QThread::msleep(2);
    writeHalf(count);
    return 0;
}
