#pragma once
// The longest gap between two turns of the event loop while it is measured:
// a 1 ms ticker notes each turn it gets, so a gap is how long the loop was
// held up by other work.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace orvel::bench {

class LoopGapMeter {
public:
    LoopGapMeter()
    {
        _since.start();
        _ticker.setInterval(1);
        QObject::connect(&_ticker, &QTimer::timeout, [this] {
            const qint64 now = _since.nsecsElapsed();
            _longestMs = std::max(_longestMs, (now - _last) / 1e6);
            _last = now;
        });
    }
    LoopGapMeter(const LoopGapMeter&) = delete;
    LoopGapMeter& operator=(const LoopGapMeter&) = delete;

    void start()
    {
        _last = _since.nsecsElapsed();
        _ticker.start();
    }
    void stop() { _ticker.stop(); }
    double longestMs() const { return _longestMs; }

private:
    QElapsedTimer _since;
    qint64 _last = 0;
    double _longestMs = 0;
    QTimer _ticker;
};

} // namespace orvel::bench
