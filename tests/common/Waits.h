#pragma once

#include <QSignalSpy>
#include <QTest>

// The bound of the tests' waits on workers, programs and events: only a hang
// reaches it. A loaded machine may take minutes where an idle one takes a
// second, and that is no fault.
constexpr int hangMs = 240000;

// Waits until the spy has heard count signals in all, those heard before the
// call included: QSignalSpy::wait() started after a worker's last signal
// waits in vain.
inline bool heard(QSignalSpy &spy, int count = 1)
{
    return QTest::qWaitFor([&] { return spy.count() >= count; }, hangMs);
}
