#pragma once
// A span of time that a benchmark's scenario itself holds: the home on show
// for half a second before a user picks a file, a screen watched for a while
// after the last key. It runs the event loop for that long. It is never a
// wait for something to happen (wait for that with waitUntil), and only
// bench/ calls it (tools/fixed-waits).
#include <QEventLoop>
#include <QTimer>

namespace orvel::bench {

inline void scenarioPause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace orvel::bench
