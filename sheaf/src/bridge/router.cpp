/*
 * Spreads requests over a bounded set of lanes and sends each request that names a handle back to
 * the lane where that handle lives. Handle ids in answers are replaced by the router's own, and
 * the pin table maps them back to a lane and its engine id on later requests. A request runs
 * through run(): cancel checks, handle lookup, lane choice, submit, then rewriting of the answer.
 * Held resources get router ids in the same way until releaseSource() gives them back. dispose()
 * kills the lanes and turns later requests into cancelled answers.
 */
#include "bridge/router.h"

#include "bridge/wire_peek.h"
#include "sheaf/types/pdf_errors.h"

namespace sheaf {

// At least one lane is allowed, so placeFor() with an empty list always spawns and never reaches
// front() on it.
Router::Router(LaneHostPtr host, int maxLanes)
    : _host(std::move(host))
    , _maxLanes(maxLanes < 1 ? 1 : maxLanes)
{
}

std::shared_ptr<Router> Router::create(LaneHostPtr host, int maxLanes)
{
    return std::shared_ptr<Router>(new Router(std::move(host), maxLanes));
}

// As this is a coroutine, the exception surfaces where the task is awaited, not at the call.
QCoro::Task<PdfIoMode> Router::ensureInitialized()
{
    if (_disposed) {
        throw StateError(QStringLiteral("Router disposed"));
    }
    co_return PdfIoMode::native;
}

QList<int> Router::activeCounts() const
{
    QList<int> out;
    for (const auto& slot : _lanes) {
        out.append(slot->active);
    }
    return out;
}

std::shared_ptr<Router::LaneSlot> Router::placeFor()
{
    // An idle lane that holds a handle is idle only between that handle's
    // requests: work placed there would hold up the next one, so such a
    // lane counts as busy while a lane may still be spawned.
    for (const auto& slot : _lanes) {
        if (slot->active == 0 && slot->pins == 0) {
            return slot;
        }
    }
    if (int(_lanes.size()) < _maxLanes) {
        auto slot = std::make_shared<LaneSlot>();
        // Spawning comes before the slot is listed, so a throw here leaves no slot without a lane
        // behind.
        slot->lane = _host->spawn();
        _lanes.push_back(slot);
        return slot;
    }
    // All lanes exist and none is both idle and unpinned. The fewest active jobs win, then the
    // fewest pins, then the oldest lane: active 2, 1, 1 with pins 0, 3, 1 picks the third.
    std::shared_ptr<LaneSlot> best = _lanes.front();
    for (const auto& slot : _lanes) {
        if (slot->active < best->active || (slot->active == best->active && slot->pins < best->pins)) {
            best = slot;
        }
    }
    return best;
}

// Passing shared_from_this() keeps the router alive while the job is suspended; it requires a
// router owned by a shared_ptr, as create() returns.
QCoro::Task<RouterResult> Router::execute(QByteArray request, QList<DataSourcePtr> sources, QList<DataSinkPtr> sinks,
    QSet<int> keepSources, CancelHookPtr cancel)
{
    return run(shared_from_this(), std::move(request), std::move(sources), std::move(sinks), std::move(keepSources),
        std::move(cancel));
}

QCoro::Task<RouterResult> Router::run(std::shared_ptr<Router> self, QByteArray request, QList<DataSourcePtr> sources,
    QList<DataSinkPtr> sinks, QSet<int> keepSources, CancelHookPtr cancel)
{
    if (self->_disposed || (cancel && cancel->isCancelled())) {
        co_return RouterResult{buildCancelledResponse(), {}};
    }
    co_await self->ensureInitialized();
    // Asked again because the state may have changed across the await.
    if (self->_disposed || (cancel && cancel->isCancelled())) {
        co_return RouterResult{buildCancelledResponse(), {}};
    }

    const auto requestHandle = peekRequestHandleId(request);
    std::shared_ptr<LaneSlot> slot;
    QByteArray outgoing = request;
    if (requestHandle) {
        // An id without a pin was never issued or is disposed; forwarding it
        // would reach whatever the engine numbers that way on some lane.
        auto pin = self->_pins.find(*requestHandle);
        if (pin == self->_pins.end()) {
            throw StateError(QStringLiteral("Handle %1 is unknown or has been disposed").arg(*requestHandle));
        }
        slot = pin->second.slot;
        outgoing = rewriteRequestHandleId(request, pin->second.engineId);
    }
    if (self->_observer) {
        self->_observer(request);
    }
    if (!slot) {
        slot = self->placeFor();
    }

    LaneJob job;
    job.id = self->_nextJobId++;
    job.request = outgoing;
    job.sources = std::move(sources);
    job.sinks = std::move(sinks);
    job.keepSources = std::move(keepSources);
    const qint64 jobId = job.id;

    // Counted before the job is awaited, so a request that arrives meanwhile sees this lane as
    // busy.
    slot->active += 1;
    LaneSubmitResult result;
    try {
        auto pending = slot->lane->submit(std::move(job));
        if (cancel) {
            // A weak pointer, so a cancel hook that outlives the job does not keep the lane alive.
            std::weak_ptr<Lane> lane = slot->lane;
            cancel->bind([lane, jobId]() {
                if (auto strong = lane.lock()) {
                    strong->cancelJob(jobId);
                }
            });
        }
        result = co_await std::move(pending);
    } catch (...) {
        slot->active -= 1;
        if (cancel) {
            cancel->unbind();
        }
        throw;
    }
    slot->active -= 1;
    if (cancel) {
        cancel->unbind();
    }

    RouterResult out;
    out.bytes = std::move(result.bytes);
    if (auto engineId = peekResponseHandleId(out.bytes)) {
        // Engines on different lanes may number handles alike. Two answers that both carry engine
        // handle 1 get two different pin ids, each tied to its own lane.
        const int pinId = self->_nextPinId++;
        self->_pins[pinId] = Pin{slot, *engineId};
        slot->pins += 1;
        out.bytes = rewriteResponseHandleId(out.bytes, pinId);
    }
    if (requestHandle) {
        const auto op = peekRequestOp(request);
        if (op && (*op == QLatin1String("docDispose") || *op == QLatin1String("editorDispose") ||
                      *op == QLatin1String("builderDispose"))) {
            // Looked up again, since dispose() may have cleared the pins while the job was
            // awaited.
            const auto pin = self->_pins.find(*requestHandle);
            if (pin != self->_pins.end()) {
                pin->second.slot->pins -= 1;
                self->_pins.erase(pin);
            }
        }
    }
    for (auto& [index, token] : result.held) {
        const int resourceId = self->_nextResourceId++;
        // The token is stored with its slot because it must be released on the lane that issued
        // it.
        self->_held[resourceId] = HeldResource{slot, token};
        out.resourceIds[index] = resourceId;
    }
    co_return out;
}

QCoro::Task<void> Router::releaseSource(int resourceId)
{
    auto it = _held.find(resourceId);
    if (it == _held.end()) {
        co_return;
    }
    HeldResource held = std::move(it->second);
    // Erased before the release, so a second call with the same id finds nothing and returns.
    _held.erase(it);
    held.slot->lane->releaseHeld(held.token);
    co_return;
}

QCoro::Task<void> Router::dispose()
{
    if (_disposed) {
        co_return;
    }
    _disposed = true;
    // Jobs still in flight hold their own reference to their slot, so emptying the list does not
    // pull it from under them.
    auto lanes = std::exchange(_lanes, {});
    _pins.clear();
    _held.clear();
    for (auto& slot : lanes) {
        slot->lane->kill();
    }
    co_return;
}

} // namespace sheaf
