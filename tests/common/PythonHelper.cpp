/*
 * A Python helper from the test sources is started with the configured interpreter. The port it
 * announces on its first output line is read, and the helper ends when its standard input closes.
 * Its standard error goes straight to the test's own.
 */
#include "PythonHelper.h"
#include "Waits.h"

#include <QDeadlineTimer>

namespace {
// A loaded machine can take a while to start Python.
const int startMs = hangMs;
} // namespace

PythonHelper::~PythonHelper()
{
    stop();
}

quint16 PythonHelper::start(const QString &script, const QStringList &arguments)
{
    process.setProgram(QStringLiteral(OVT_PYTHON3));
    process.setArguments(QStringList{QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/") + script,
                                     QStringLiteral("--stop-with-stdin")} +
                         arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(startMs))
        return 0;
    const QDeadlineTimer deadline(startMs);
    // This waits in one-second slices until a whole line arrives, the helper stops running, or
    // startMs runs out.
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
            return 0;
    }
    const QByteArray line = process.readLine().trimmed();
    // For example, "PORT 43121" gives 43121. Any other line, an empty read after a timeout, or an
    // unparsable number gives 0.
    return line.startsWith("PORT ") ? quint16(line.mid(5).toUInt()) : 0;
}

void PythonHelper::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    // The helper gets 5 s to notice its closed input before it is killed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
