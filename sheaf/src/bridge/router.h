#pragma once
// Places encoded requests on lanes, spawning up to maxLanes of them. Handles
// the engine creates stay on their lane: the router pins each one and hands
// out its own pin ids in place of the engine's, rewriting them both ways.
// Read channels the engine keeps become resource ids the caller releases.
// A request naming a handle id the router holds no pin for (never issued, or
// disposed) fails with StateError and never reaches a lane. Main thread only;
// requests in flight keep the router alive.
#include "bridge/lane.h"
#include "sheaf/runtime/cancel_hook.h"
#include "sheaf/types/pdf_enums.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sheaf {

struct RouterResult {
    QByteArray bytes;
    std::map<int, int> resourceIds; // source index -> resource id
};

class Router : public std::enable_shared_from_this<Router> {
public:
    static std::shared_ptr<Router> create(LaneHostPtr host, int maxLanes);

    // native; throws StateError "Router disposed" after dispose.
    QCoro::Task<PdfIoMode> ensureInitialized();
    QCoro::Task<RouterResult> execute(QByteArray request, QList<DataSourcePtr> sources = {},
        QList<DataSinkPtr> sinks = {}, QSet<int> keepSources = {}, CancelHookPtr cancel = nullptr);
    QCoro::Task<void> releaseSource(int resourceId);
    QCoro::Task<void> dispose();

    bool isDisposed() const { return _disposed; }
    int maxLanes() const { return _maxLanes; }
    PdfIoMode ioMode() const { return PdfIoMode::native; }
    // Called with every request as the caller encoded it, just before it is
    // placed on a lane (requests answered by the router itself are not seen).
    void setRequestObserver(std::function<void(const QByteArray&)> observer) { _observer = std::move(observer); }

    // For tests and diagnostics.
    int laneCount() const { return int(_lanes.size()); }
    int pinCount() const { return int(_pins.size()); }
    int heldResourceCount() const { return int(_held.size()); }
    // The active count of each lane, in spawn order.
    QList<int> activeCounts() const;

private:
    struct LaneSlot {
        LanePtr lane;
        int active = 0;
        // Handles living on the lane: each will ask for work there.
        int pins = 0;
    };
    struct Pin {
        std::shared_ptr<LaneSlot> slot;
        qint32 engineId = 0;
    };
    struct HeldResource {
        std::shared_ptr<LaneSlot> slot;
        HeldToken token;
    };

    Router(LaneHostPtr host, int maxLanes);
    std::shared_ptr<LaneSlot> placeFor();
    static QCoro::Task<RouterResult> run(std::shared_ptr<Router> self, QByteArray request,
        QList<DataSourcePtr> sources, QList<DataSinkPtr> sinks, QSet<int> keepSources, CancelHookPtr cancel);

    LaneHostPtr _host;
    int _maxLanes;
    std::vector<std::shared_ptr<LaneSlot>> _lanes;
    std::map<int, Pin> _pins;
    std::map<int, HeldResource> _held;
    qint64 _nextJobId = 1;
    int _nextPinId = 1;
    int _nextResourceId = 1;
    bool _disposed = false;
    std::function<void(const QByteArray&)> _observer;
};

} // namespace sheaf
