#pragma once
// The longest gap between two turns of the event loop while it is measured:
// a 1 ms ticker notes each turn it gets, so a gap is how long the loop was
// held up by other work. Beside the wall-clock gap it keeps the main thread's
// own processor time over the same gap, which a busy machine's scheduling
// does not inflate.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace orvel::bench {

class LoopGapMeter {
public:
    LoopGapMeter()
    {
        _since.start();
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this] {
            const qint64 now = _since.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            _longestMs = std::max(_longestMs, (now - _last) / 1e6);
            _longestCpuMs = std::max(_longestCpuMs, (cpu - _lastCpu) / 1e6);
            _last = now;
            _lastCpu = cpu;
        });
    }
    LoopGapMeter(const LoopGapMeter&) = delete;
    LoopGapMeter& operator=(const LoopGapMeter&) = delete;

    void start()
    {
        _last = _since.nsecsElapsed();
        _lastCpu = threadCpuNs();
        _ticker.start();
    }
    void stop() { _ticker.stop(); }
    double longestMs() const { return _longestMs; }
    double longestCpuMs() const { return _longestCpuMs; }

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    QElapsedTimer _since;
    qint64 _lastCpu = 0;
    double _longestCpuMs = 0;
    qint64 _last = 0;
    double _longestMs = 0;
    QTimer _ticker;
};

} // namespace orvel::bench
