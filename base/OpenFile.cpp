#include "OpenFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

namespace Utils {

void openFile(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The desktop services belong to the GUI thread; workers hand the call over.
    if (QThread::currentThread() == app->thread())
        QDesktopServices::openUrl(url);
    else
        QMetaObject::invokeMethod(
                app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

} // namespace Utils
