#pragma once

#include <QString>

#include <functional>

// While it lives, the WARNING lines of the application log written on its
// thread through warn() are also handed to it: a synch run copies them into
// its own log, so what the run met is told where its other lines are.
class WarningListener
{
public:
    using Hear = std::function<void(const QString &)>;
    explicit WarningListener(Hear hear);
    ~WarningListener();
    WarningListener(const WarningListener &) = delete;
    WarningListener &operator=(const WarningListener &) = delete;

    // A WARNING line of the application log; the calling thread's listener,
    // when there is one, hears it too.
    static void warn(const QString &text);

private:
    Hear m_hear;
    WarningListener *m_outer;
};
