#include "OpenFile.h"

#include "base/Prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QThread>
#include <QUrl>

#include <easylogging++.h>

namespace Utils {

bool openFile(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // The desktop services belong to the GUI thread; workers hand the call over.
    if (QThread::currentThread() == app->thread())
        return QDesktopServices::openUrl(url);
    QMetaObject::invokeMethod(
            app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
    return true;
}

void openFileOrTell(const QString &path, const QString &name)
{
    if (openFile(path))
        return;
    LOG(WARNING) << "No application opened " << path;
    // Nothing went wrong: the file is there, the desktop only has no program for it.
    Prompts::information(QStringLiteral("There is no application to open the file '") + name +
                                 QStringLiteral("'. It was saved as ") +
                                 QDir::toNativeSeparators(path) + QLatin1Char('.'),
                         QStringLiteral("Open"));
}

} // namespace Utils
