/*
 * Runs engine operations as encoded requests over a Router and gives callers tasks, streams and
 * handles. A call builds a field map, and one of the run coroutines encodes it, awaits the router,
 * decodes the answer and throws on an "error" entry. Operations that make a handle wrap the
 * returned id, along with the resource id of a kept source, in an object that shares ownership of
 * the bridge. Kept sources must go back to the router: a failed answer returns them at once, a
 * successful one leaves that to the handle's disposal. Streamed requests pass their frames through
 * a collector that the reader drains.
 */
#include "bridge/shared_bridge.h"

#include "bridge/frame_collector_sink.h"
#include "bridge/native_lane_host.h"
#include "bridge/protocol/engine_op.h"
#include "bridge/protocol/wire_codec.h"
#include "orvel_abi/wire_tags.h"

#include <algorithm>
#include <cmath>

namespace sheaf {

namespace {

const QString kHandleId = QStringLiteral("handleId");

// Turns an "error" entry into a PdfEngineError. The presence of the key decides: an entry whose
// value is not a string still throws, with the fixed text in place of its own.
void throwIfError(const WireMap& map)
{
    const WireValue* error = map.find(QStringLiteral("error"));
    if (!error) {
        return;
    }
    const QString* text = error->get<QString>();
    throw PdfEngineError(text ? *text : QStringLiteral("Engine error"));
}

// Takes its arguments by value because a coroutine outlives the call that starts it: the shared
// pointer in its frame holds the router until the answer has been decoded.
QCoro::Task<WireMap> runRequest(std::shared_ptr<Router> router, QString op, WireMap fields,
    QList<DataSourcePtr> sources, QList<DataSinkPtr> sinks, CancelHookPtr hook)
{
    const QByteArray request = encodeRequest(op, fields);
    const RouterResult result = co_await router->execute(request, std::move(sources), std::move(sinks), QSet<int>(), hook);
    WireMap map = decodeResponse(result.bytes);
    throwIfError(map);
    co_return map;
}

// Sends an opening request whose source is to outlive it. The caller gets either a map with a
// usable handle id, and the resource id if a channel was kept, or an exception with nothing left
// to release.
QCoro::Task<KeptResult> runKept(std::shared_ptr<Router> router, QString op, WireMap fields, DataSourcePtr source,
                                QList<DataSinkPtr> sinks, CancelHookPtr hook)
{
    const QByteArray request = encodeRequest(op, fields);
    // Plain locals, no braced lists in the co_await (GCC 12).
    QList<DataSourcePtr> sources{source};
    // 0 is the position of the source in the list above, and the router reports a kept channel
    // under that same index in resourceIds.
    QSet<int> keep{0};
    // A throw from the request itself leaves no resource id in hand, so it goes straight to the
    // caller without passing the release below.
    const RouterResult result = co_await router->execute(request, sources, std::move(sinks), keep, hook);
    KeptResult kept;
    auto resource = result.resourceIds.find(0);
    if (resource != result.resourceIds.end()) {
        kept.resourceId = resource->second;
    }
    // A kept source is only worth keeping for a handle: every answer that does
    // not make one gives its channel back at once.
    std::exception_ptr failure;
    try {
        kept.map = decodeResponse(result.bytes);
        throwIfError(kept.map);
        // The id is dropped here and decoded again by the caller. The call is made so that an
        // answer without a usable id throws inside this try and reaches the release.
        decodeEditorOpen(kept.map);
    } catch (...) {
        failure = std::current_exception();
    }
    // The release waits until after the handler because C++ does not allow co_await inside a catch
    // block; the stored exception carries the failure across it.
    if (failure) {
        if (kept.resourceId) {
            co_await router->releaseSource(*kept.resourceId);
        }
        std::rethrow_exception(failure);
    }
    co_return kept;
}

// A handle's request whose source 0 the engine may keep: only a success that
// says "sourceKept" keeps its channel; every other answer gives it back.
QCoro::Task<KeptResult> runKeptByHandle(std::shared_ptr<Router> router, QString op, WireMap fields,
                                        DataSourcePtr source, CancelHookPtr hook)
{
    const QByteArray request = encodeRequest(op, fields);
    // Plain locals, no braced lists in the co_await (GCC 12).
    QList<DataSourcePtr> sources{source};
    QList<DataSinkPtr> sinks;
    QSet<int> keep{0};
    const RouterResult result = co_await router->execute(request, sources, sinks, keep, hook);
    std::optional<int> resource;
    const auto held = result.resourceIds.find(0);
    if (held != result.resourceIds.end()) {
        resource = held->second;
    }
    KeptResult kept;
    std::exception_ptr failure;
    bool keeps = false;
    try {
        kept.map = decodeResponse(result.bytes);
        throwIfError(kept.map);
        // A missing flag counts as false, so an answer that does not mention the source has its
        // channel released.
        keeps = wire::optionalBool(kept.map, QStringLiteral("sourceKept")).value_or(false);
    } catch (...) {
        failure = std::current_exception();
    }
    // With a resource held there are three outcomes: success with the flag passes the id on,
    // success without it releases the channel and leaves resourceId empty, and a failure releases
    // the channel and is then rethrown.
    if (resource && keeps && !failure) {
        kept.resourceId = resource;
    } else if (resource) {
        co_await router->releaseSource(*resource);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return kept;
}

// Ends the collector when the streamed request ends, whatever its outcome.
QCoro::Task<void> finishStream(QCoro::Task<RouterResult> request, std::shared_ptr<FrameCollectorSink> collector)
{
    // Both outcomes go into the collector and none leaves this coroutine. Nobody awaits its task,
    // so an exception that escaped here would not reach the reader.
    try {
        RouterResult result = co_await std::move(request);
        collector->finish(std::move(result.bytes));
    } catch (...) {
        collector->fail(std::current_exception());
    }
}

// Cancels a streamed request whose reader stopped before its end.
struct StreamGuard {
    CancelHookPtr hook;
    std::shared_ptr<FrameCollectorSink> collector;
    // Runs when the generator's frame is destroyed, which also covers a reader that drops the
    // stream halfway. After a normal end the collector is finished and the hook is left alone.
    ~StreamGuard()
    {
        if (!collector->isFinished()) {
            hook->cancel();
        }
    }
};

// The decoded frames of a streamed request, each as soon as it arrives.
QCoro::AsyncGenerator<WireMap> streamFrames(std::shared_ptr<Router> router, QString op, WireMap fields,
                                            CancelHookPtr hook)
{
    // Shared by two sides: the router writes frames into it as the request's sink, and the loop
    // below takes them out.
    auto collector = std::make_shared<FrameCollectorSink>();
    // The hook is moved into the guard, so the request below has to take it from guard.hook; the
    // parameter is empty from here on.
    StreamGuard guard{std::move(hook), collector};
    const QByteArray request = encodeRequest(op, fields);
    QList<DataSinkPtr> sinks{collector};
    // Started but not awaited, so that frames can be yielded while the request is still running.
    // Its result arrives through the collector's finish or fail.
    QCoro::Task<void> driver =
        finishStream(router->execute(request, QList<DataSourcePtr>(), sinks, QSet<int>(), guard.hook), collector);
    for (;;) {
        // Waiting frames are drained before the end is tested. If the last two frames and the end
        // arrive together, both frames are still yielded before the loop breaks.
        while (collector->hasFrames()) {
            WireMap frame = decodeResponse(collector->takeFirst());
            co_yield frame;
        }
        if (collector->isFinished()) {
            break;
        }
        // There is no suspension point between the isFinished test and this wait, so on the single
        // thread no change can fall between them.
        co_await collector->nextChange();
    }
    // Checked after the loop, so the reader receives the frames that came before the failure and
    // then the exception.
    if (collector->error()) {
        std::rethrow_exception(collector->error());
    }
    // A cancelled request ends its stream as a cancellation; any other final
    // answer is not read (errors travel in the frames).
    const QByteArray& last = collector->finalAnswer();
    // The first byte of the final answer is its tag. The emptiness test has to come first, since
    // an empty answer has no byte to look at.
    if (!last.isEmpty() && last.at(0) == char(ORVEL_ANSWER_CANCELLED)) {
        throw PdfCancelled();
    }
}

// The start of every handle request. Callers append their own keys after it, which keeps the id in
// first place.
WireMap handleFields(int handleId)
{
    WireMap fields;
    fields.append(kHandleId, handleId);
    return fields;
}

WireMap openFields(const DataSourcePtr& source, const std::optional<QString>& password)
{
    WireMap fields;
    fields.append(QStringLiteral("sourceLength"), source->length());
    // Appended with or without a password, so the key is there for the decoder in both cases.
    fields.append(QStringLiteral("password"), password);
    return fields;
}

void ignoreAnswer(const WireMap&) { }

// Drops the answer's map, not its errors: runRequest has already thrown for an "error" entry
// before the map gets here.
PdfTask<void> discard(PdfTask<WireMap> task)
{
    return task.map(&ignoreAnswer);
}

// Reports the conversion warnings found in the answer. The callback gets the whole list in one
// call, and is not called when the list is empty or no callback was given.
PdfTask<void> withWarnings(PdfTask<WireMap> task, WarningsCallback onWarnings)
{
    return task.map([onWarnings](const WireMap& map) {
        const auto warnings = decodeConversionWarnings(map.find(QStringLiteral("warnings")));
        if (!warnings.isEmpty() && onWarnings) {
            onWarnings(warnings);
        }
    });
}

// Ends a handle on the engine side first and only then gives back the sources it was reading from,
// so no channel is withdrawn while the engine's object may still use it. A failure of the dispose
// request is rethrown after the releases.
QCoro::Task<void> disposeAndRelease(std::shared_ptr<SharedBridge> bridge, QString op, int handleId,
                                    std::optional<int> resourceId, CancelHookPtr hook, std::vector<int> alsoHeld = {})
{
    // The sources go back even when the dispose request fails: the handle is
    // gone for the caller either way.
    std::exception_ptr failure;
    try {
        // Uses executeToEnd because a cancelled bridge token must not stop a disposal. The hook
        // given to guard is the disposal task's own.
        co_await bridge->executeToEnd(op, handleFields(handleId)).guard(hook);
    } catch (...) {
        failure = std::current_exception();
    }
    if (resourceId) {
        co_await bridge->router()->releaseSource(*resourceId);
    }
    for (int held : alsoHeld) {
        co_await bridge->router()->releaseSource(held);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

// --- SharedBridge -------------------------------------------------------------

SharedBridge::SharedBridge(std::shared_ptr<Router> router, ExternalCancelTokenPtr follows)
    : _router(std::move(router)), _follows(std::move(follows))
{
}

std::shared_ptr<SharedBridge> SharedBridge::create(std::shared_ptr<Router> router, ExternalCancelTokenPtr follows)
{
    return std::shared_ptr<SharedBridge>(new SharedBridge(std::move(router), std::move(follows)));
}

// The lane limit comes from the host itself, so it has to be created before the router that is
// given both.
std::shared_ptr<SharedBridge> createBridge(ExternalCancelTokenPtr follows)
{
    auto host = createLaneHost();
    const int lanes = host->defaultLaneCount();
    return SharedBridge::create(Router::create(host, lanes), std::move(follows));
}

PdfTask<WireMap> SharedBridge::execute(QString op, WireMap fields, QList<DataSourcePtr> sources,
    QList<DataSinkPtr> sinks)
{
    // One hook serves both sides: the task is built with it and the router receives it, so a
    // cancellation through the task reaches the request in flight. Each call makes its own, tied
    // to the token the bridge follows.
    auto hook = newCancelHook(_follows);
    return PdfTask<WireMap>::internal(
        runRequest(_router, std::move(op), std::move(fields), std::move(sources), std::move(sinks), hook), hook);
}

PdfTask<WireMap> SharedBridge::executeToEnd(QString op, WireMap fields)
{
    // Made without the bridge's token, and this is the only difference from execute. The returned
    // task still has a hook of its own.
    auto hook = newCancelHook();
    return PdfTask<WireMap>::internal(runRequest(_router, std::move(op), std::move(fields), {}, {}, hook), hook);
}

PdfTask<KeptResult> SharedBridge::executeKept(QString op, WireMap fields, DataSourcePtr source,
                                              QList<DataSinkPtr> sinks)
{
    auto hook = newCancelHook(_follows);
    return PdfTask<KeptResult>::internal(
        runKept(_router, std::move(op), std::move(fields), std::move(source), std::move(sinks), hook), hook);
}

PdfTask<KeptResult> SharedBridge::executeKeptByHandle(QString op, WireMap fields, DataSourcePtr source)
{
    auto hook = newCancelHook(_follows);
    return PdfTask<KeptResult>::internal(
        runKeptByHandle(_router, std::move(op), std::move(fields), std::move(source), hook), hook);
}

QCoro::AsyncGenerator<WireMap> SharedBridge::executeStreamed(QString op, WireMap fields)
{
    return streamFrames(_router, std::move(op), std::move(fields), newCancelHook(_follows));
}

PdfTask<std::shared_ptr<SharedDocHandle>> SharedBridge::open(DataSourcePtr source, std::optional<QString> password,
    bool pageFacts)
{
    // Captured by the mapping below, so the bridge stays alive until the answer arrives and can
    // then be shared with the new handle.
    auto self = shared_from_this();
    WireMap fields = openFields(source, password);
    // The key is sent only to switch the facts off; a default open carries no "pageFacts" at all.
    if (!pageFacts) {
        fields.append(QStringLiteral("pageFacts"), qint64(0));
    }
    return executeKept(wireName(EngineOp::open), fields, source)
        .map([self](const KeptResult& result) {
            // runKept has already decoded this id once without a throw, so a failure here, which
            // would strand the kept source, is not expected.
            const int handleId = decodeEditorOpen(result.map);
            return std::make_shared<SharedDocHandle>(self, handleId, result.map, result.resourceId);
        });
}

// Opens with most page facts left for later and, if asked, has one page drawn by the same request.
// The drawn page comes back through a sink, separate from the answer's map, and is parked in the
// handle for takeFirstPage.
PdfTask<std::shared_ptr<SharedDocHandle>>
SharedBridge::openDeferred(DataSourcePtr source, std::optional<QString> password, std::optional<PdfFirstPage> firstPage)
{
    auto self = shared_from_this();
    WireMap fields = openFields(source, password);
    fields.append(QStringLiteral("deferPageFacts"), true);
    QList<DataSinkPtr> sinks;
    // Stays null when no first page is asked for. The mapping captures it, which keeps the
    // collector alive until the answer is handled.
    std::shared_ptr<FrameCollectorSink> drawn;
    if (firstPage) {
        fields.append(QStringLiteral("firstPage"), qint64(firstPage->pageIndex));
        fields.append(QStringLiteral("maxWidth"), qint64(firstPage->maxWidth));
        fields.append(QStringLiteral("maxHeight"), qint64(firstPage->maxHeight));
        drawn = std::make_shared<FrameCollectorSink>(true);
        sinks.append(drawn);
    }
    return executeKept(wireName(EngineOp::open), fields, source, sinks).map([self, drawn](const KeptResult& result) {
        const int handleId = decodeEditorOpen(result.map);
        auto handle = std::make_shared<SharedDocHandle>(self, handleId, result.map, result.resourceId);
        // The page's frame came before the open's answer. One that failed
        // leaves nothing: a render of the page tells why.
        if (drawn && drawn->hasFrames()) {
            // A frame that cannot be decoded must not fail an open that has succeeded, so the
            // exception ends here and the handle simply has no first page.
            try {
                const WireMap frame = decodeResponse(drawn->takeFirst());
                if (!frame.contains(QStringLiteral("error"))) {
                    handle->setFirstPage(decodeRenderedPage(frame));
                }
            } catch (const std::exception&) {
            }
        }
        return handle;
    });
}

PdfTask<std::shared_ptr<SharedEditorHandle>> SharedBridge::openEditor(DataSourcePtr source,
    std::optional<QString> password)
{
    auto self = shared_from_this();
    return executeKept(wireName(EngineOp::editorOpen), openFields(source, password), source)
        .map([self](const KeptResult& result) {
            const int handleId = decodeEditorOpen(result.map);
            return std::make_shared<SharedEditorHandle>(self, handleId, result.resourceId);
        });
}

// No source is involved, so there is no resource to keep and the plain execute is enough; the
// builder handle carries only its id.
PdfTask<std::shared_ptr<SharedBuilderHandle>> SharedBridge::createBuilder()
{
    auto self = shared_from_this();
    return execute(wireName(EngineOp::builderCreate), WireMap{}).map([self](const WireMap& map) {
        return std::make_shared<SharedBuilderHandle>(self, decodeEditorOpen(map));
    });
}

PdfTask<void> SharedBridge::convertTo(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format,
    bool keepLayout, WarningsCallback onWarnings)
{
    WireMap fields;
    fields.append(QStringLiteral("sourceLength"), source->length());
    fields.append(QStringLiteral("format"), wireName(format));
    fields.append(QStringLiteral("password"), nullptr);
    fields.append(QStringLiteral("layout"), keepLayout ? QStringLiteral("keep") : QStringLiteral("flow"));
    return withWarnings(execute(wireName(EngineOp::convertTo), fields, {source}, {sink}), std::move(onWarnings));
}

PdfTask<void> SharedBridge::convertToPdf(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format,
    WarningsCallback onWarnings)
{
    WireMap fields;
    fields.append(QStringLiteral("sourceLength"), source->length());
    fields.append(QStringLiteral("format"), wireName(format));
    return withWarnings(execute(wireName(EngineOp::convertToPdf), fields, {source}, {sink}), std::move(onWarnings));
}

PdfTask<void> SharedBridge::recalculateWorkbook(DataSourcePtr source, DataSinkPtr sink)
{
    WireMap fields;
    fields.append(QStringLiteral("sourceLength"), source->length());
    return discard(execute(wireName(EngineOp::recalculateWorkbook), fields, {source}, {sink}));
}

QCoro::Task<void> SharedBridge::dispose()
{
    co_await _router->dispose();
}

// --- SharedDocHandle ------------------------------------------------------------

SharedDocHandle::SharedDocHandle(std::shared_ptr<SharedBridge> bridge, int handleId, WireMap openFacts,
    std::optional<int> resourceId)
    : _bridge(std::move(bridge))
    , _handleId(handleId)
    , _openFacts(std::move(openFacts))
    , _resourceId(resourceId)
{
}

// A count from a pageFacts answer replaces the one from the open. The open's value is clamped to
// the range of int: a missing or negative count gives 0, and 3000000000 gives 2147483647.
int SharedDocHandle::pageCount() const
{
    if (_laterCount) {
        return *_laterCount;
    }
    const auto count = wire::optionalInt(_openFacts, QStringLiteral("pageCount")).value_or(0);
    return count < 0 ? 0 : int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

PdfTask<WireMap> SharedDocHandle::pageFacts()
{
    // Held weakly so that a pending request does not prolong the handle's life. If the handle is
    // gone when the answer comes, only the stored count is skipped; the caller still gets the map.
    std::weak_ptr<SharedDocHandle> self = weak_from_this();
    return _bridge->execute(wireName(EngineOp::docPageFacts), handleFields(_handleId)).map([self](const WireMap& map) {
        const auto count = wire::optionalInt(map, QStringLiteral("pageCount")).value_or(0);
        if (const auto handle = self.lock()) {
            // Clamped in the same way as in pageCount, which returns this value from now on.
            handle->_laterCount = count < 0 ? 0 : int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        }
        return map;
    });
}

namespace {

// Turns frames into pages one by one. An error frame throws from here, after the earlier pages
// have been delivered, and leaving early destroys the inner generator, whose guard cancels a
// request that is still running.
QCoro::AsyncGenerator<RenderedPage> renderStream(std::shared_ptr<SharedBridge> bridge, WireMap fields)
{
    auto frames = bridge->executeStreamed(kRenderOp, fields);
    auto it = co_await frames.begin();
    while (it != frames.end()) {
        throwIfError(*it);
        RenderedPage page = decodeRenderedPage(*it);
        co_yield page;
        // Advancing suspends until the next frame or the end, so the iterator may be compared with
        // end() only after this await.
        auto next = ++it;
        co_await std::move(next);
    }
}

// Sends one request per page and reads its frames to the end before the next, so images come in
// page order. For pages 0, 1 and 2, an error in page 1 means that page 2 is never requested.
QCoro::AsyncGenerator<PdfImage> imageStream(std::shared_ptr<SharedBridge> bridge, int handleId, QList<int> pages)
{
    for (int page : pages) {
        WireMap fields = handleFields(handleId);
        fields.append(QStringLiteral("page"), page);
        fields.append(QStringLiteral("hasSink"), true);
        auto frames = bridge->executeStreamed(kExtractImagesOp, fields);
        auto it = co_await frames.begin();
        while (it != frames.end()) {
            throwIfError(*it);
            PdfImage image = decodePdfImage(*it);
            co_yield image;
            auto next = ++it;
            co_await std::move(next);
        }
    }
}

// Awaits one step under the hook of the group that started it. Task and hook are taken by value
// because the coroutine's frame must own them while it is suspended.
template <typename T>
QCoro::Task<T> guarded(PdfTask<T> step, CancelHookPtr hook)
{
    T value = co_await step.guard(hook);
    co_return value;
}

} // namespace

// Not a coroutine itself: the page selection is resolved against the count known at the call, and
// a later pageFacts answer does not change this stream. The size limits and options apply to all
// of its pages.
QCoro::AsyncGenerator<RenderedPage> SharedDocHandle::render(PdfPages pages, PdfRenderSize size)
{
    WireMap fields = handleFields(_handleId);
    const QList<int> indices = resolvePages(pages, pageCount());
    fields.append(QStringLiteral("pageIndices"), WireIntList(indices.begin(), indices.end()));
    fields.append(QStringLiteral("maxWidth"), size.maxWidth);
    fields.append(QStringLiteral("maxHeight"), size.maxHeight);
    if (size.rgb) {
        fields.append(QStringLiteral("rgb"), true);
    }
    // The burn boxes travel with the JPEG quality; at quality 0 neither key is sent.
    if (size.jpegQuality > 0) {
        fields.append(QStringLiteral("jpegQuality"), size.jpegQuality);
        // Edges in millionths of the page, rounded outwards: a box never
        // shrinks on the way.
        WireIntList burn;
        // Clamps before scaling, so 1.2 becomes 1000000. A low edge of 0.1234567 scales to
        // 123456.7 and is floored to 123456, while a high edge of the same value is raised to
        // 123457.
        const auto millionths = [](double fraction, bool up) {
            const double scaled = std::clamp(fraction, 0.0, 1.0) * 1e6;
            return int(up ? std::ceil(scaled) : std::floor(scaled));
        };
        // The list is flat, with four numbers for each box: x, y, then the far edges and not the
        // width and height. Two boxes make eight numbers.
        for (const PdfRect& box : size.burn) {
            burn << millionths(box.x, false) << millionths(box.y, false) << millionths(box.x + box.width, true)
                 << millionths(box.y + box.height, true);
        }
        fields.append(QStringLiteral("burn"), burn);
    }
    // Sent only when set, so an ordinary render's request stays as it was.
    if (!size.keepDecoded) {
        fields.append(QStringLiteral("keepDecoded"), false);
    }
    fields.append(QStringLiteral("hasSink"), true);
    return renderStream(_bridge, std::move(fields));
}

PdfTask<QString> SharedDocHandle::extract(PdfPagesSingle page)
{
    WireMap fields = handleFields(_handleId);
    fields.append(QStringLiteral("format"), QStringLiteral("text"));
    fields.append(QStringLiteral("page"), page.index);
    // Copied out because the group's function must not depend on this handle, which may be gone
    // before the task ends.
    auto bridge = _bridge;
    // The request is made inside the group's function and awaited under the group's hook, while
    // the group as a whole follows the bridge's token.
    return PdfTask<QString>::group(
        [bridge, fields](CancelHookPtr hook) {
            return guarded(bridge->execute(wireName(EngineOp::extract), fields).map(&decodeExtractResult), hook);
        },
        bridge->follows());
}

PdfTask<QList<SearchResult>> SharedDocHandle::search(QString query)
{
    WireMap fields = handleFields(_handleId);
    fields.append(QStringLiteral("query"), query);
    auto bridge = _bridge;
    return PdfTask<QList<SearchResult>>::group(
        [bridge, fields](CancelHookPtr hook) {
            return guarded(bridge->execute(wireName(EngineOp::search), fields).map(&decodeSearchResults), hook);
        },
        bridge->follows());
}

PdfTask<QList<PdfFormField>> SharedDocHandle::formFields()
{
    return _bridge->execute(wireName(EngineOp::formFields), handleFields(_handleId)).map(&decodeFormFields);
}

// The page list is fixed at the call from the current count; images of pages that only a later
// count reveals are not in this stream.
QCoro::AsyncGenerator<PdfImage> SharedDocHandle::extractImages()
{
    return imageStream(_bridge, _handleId, resolvePages(PdfPagesAll{}, pageCount()));
}

PdfTask<void> SharedDocHandle::dispose()
{
    auto bridge = _bridge;
    const int id = _handleId;
    const auto resource = _resourceId;
    // Works on copies, so the handle may be destroyed while the disposal runs. No token is passed
    // to the group, unlike in extract and search.
    return PdfTask<void>::group([bridge, id, resource](CancelHookPtr hook) {
        return disposeAndRelease(bridge, wireName(EngineOp::docDispose), id, resource, hook);
    });
}

// --- SharedEditorHandle -----------------------------------------------------------

SharedEditorHandle::SharedEditorHandle(std::shared_ptr<SharedBridge> bridge, int handleId,
    std::optional<int> resourceId)
    : _bridge(std::move(bridge))
    , _handleId(handleId)
    , _resourceId(resourceId)
{
}

WireMap SharedEditorHandle::fields() const
{
    return handleFields(_handleId);
}

// Puts "handleId" and "editOp" ahead of the mutation's own keys, which follow in the order the
// caller gave them.
PdfTask<WireMap> SharedEditorHandle::mutate(EditorMutation mutation, WireMap keys, QList<DataSourcePtr> sources)
{
    WireMap request = fields();
    request.append(QStringLiteral("editOp"), wireName(mutation));
    for (const auto& field : keys.fields()) {
        request.append(field.key, field.value);
    }
    return _bridge->execute(wireName(EngineOp::editorMutate), std::move(request), std::move(sources));
}

PdfTask<void> SharedEditorHandle::apply(EditorMutation mutation, WireMap keys, QList<DataSourcePtr> sources)
{
    return discard(mutate(mutation, std::move(keys), std::move(sources)));
}

// Asks the engine on each call and stores nothing, since edits can change the count;
// SharedDocHandle answers from stored facts instead.
PdfTask<int> SharedEditorHandle::pageCount()
{
    return _bridge->execute(wireName(EngineOp::editorGetMetadata), fields()).map([](const WireMap& map) {
        return decodeEditorMetadata(map).pageCount;
    });
}

namespace {

// The save, then the merged sources let go however it ended: the engine let
// go of them with the editor's document.
QCoro::Task<void> saveThenRelease(PdfTask<void> save, std::shared_ptr<SharedEditorHandle> handle,
                                  QCoro::Task<void> (*release)(std::shared_ptr<SharedEditorHandle>), CancelHookPtr hook)
{
    std::exception_ptr failure;
    try {
        co_await save.guard(hook);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, outside the handler because it has to be awaited.
    co_await release(handle);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

// Static with a shared pointer argument, so the handle stays alive across each await in the loop.
QCoro::Task<void> SharedEditorHandle::releaseMergeSources(std::shared_ptr<SharedEditorHandle> self)
{
    // The list is emptied before the first await. A dispose that runs while this is suspended then
    // finds nothing in it and does not release the same ids again.
    const std::vector<int> held = std::exchange(self->_mergeSources, {});
    for (int resource : held) {
        co_await self->_bridge->router()->releaseSource(resource);
    }
}

PdfTask<void> SharedEditorHandle::save(DataSinkPtr sink, PdfSaveOptions options, WarningsCallback onWarnings)
{
    WireMap request = fields();
    encodeSaveArgs(request, options);
    const bool last = options.disposeAfter;
    PdfTask<void> save = withWarnings(_bridge->execute(wireName(EngineOp::editorSave), std::move(request), {}, {sink}),
                                      std::move(onWarnings));
    // A save that leaves the editor open must keep the merged sources for later saves, and without
    // any there is nothing to release; both cases need only the plain task.
    if (!last || _mergeSources.empty()) {
        return save;
    }
    auto self = shared_from_this();
    return PdfTask<void>::group([save, self](CancelHookPtr hook) {
        return saveThenRelease(save, self, &SharedEditorHandle::releaseMergeSources, hook);
    });
}

PdfTask<void> SharedEditorHandle::mergeFrom(DataSourcePtr source, int copies)
{
    WireMap request = fields();
    request.append(QStringLiteral("sourceLength"), source->length());
    // The key is left out for a single copy.
    if (copies != 1) {
        request.append(QStringLiteral("copies"), copies);
    }
    // The mapping must not keep the handle alive while the merge runs, yet it needs the bridge to
    // give the channel back if the handle has gone, hence one weak and one strong pointer.
    std::weak_ptr<SharedEditorHandle> weak = weak_from_this();
    auto bridge = _bridge;
    return _bridge->executeKeptByHandle(wireName(EngineOp::editorMergeFrom), std::move(request), std::move(source))
        .map([weak, bridge](const KeptResult& result) {
            // No id means that the engine did not keep the source and its channel is already back,
            // so the editor has nothing to remember.
            if (!result.resourceId) {
                return;
            }
            if (const auto handle = weak.lock()) {
                handle->_mergeSources.push_back(*result.resourceId);
            } else {
                // The handle went first: nothing will save from the source.
                bridge->router()->releaseSource(*result.resourceId);
            }
        });
}

// Sends the page numbers as given; nothing is resolved or range-checked here.
PdfTask<void> SharedEditorHandle::extractPages(QList<int> pages, DataSinkPtr sink)
{
    WireMap request = fields();
    request.append(QStringLiteral("pages"), WireIntList(pages.begin(), pages.end()));
    return discard(_bridge->execute(wireName(EngineOp::editorExtractPages), std::move(request), {}, {sink}));
}

PdfTask<std::optional<PdfRect>> SharedEditorHandle::pageCropBox(int page)
{
    WireMap request = fields();
    request.append(QStringLiteral("page"), page);
    return _bridge->execute(wireName(EngineOp::editorPageCropBox), std::move(request)).map(&decodeCropBox);
}

PdfTask<PdfRect> SharedEditorHandle::pageMediaBox(int page)
{
    WireMap request = fields();
    request.append(QStringLiteral("page"), page);
    return _bridge->execute(wireName(EngineOp::editorPageMediaBox), std::move(request)).map(&decodeMediaBox);
}

PdfTask<void> SharedEditorHandle::dispose()
{
    auto bridge = _bridge;
    const int id = _handleId;
    const auto resource = _resourceId;
    // Taken at the call, not when the task runs, so the ids belong to this disposal alone and a
    // second dispose or a later release finds the list empty.
    const std::vector<int> merged = std::exchange(_mergeSources, {});
    return PdfTask<void>::group([bridge, id, resource, merged](CancelHookPtr hook) {
        return disposeAndRelease(bridge, wireName(EngineOp::editorDispose), id, resource, hook, merged);
    });
}

// --- Builders ---------------------------------------------------------------------

SharedBuilderHandle::SharedBuilderHandle(std::shared_ptr<SharedBridge> bridge, int handleId)
    : _bridge(std::move(bridge))
    , _handleId(handleId)
{
}

PdfTask<std::shared_ptr<SharedPageBuilderHandle>> SharedBuilderHandle::addPage(double width, double height)
{
    WireMap request = handleFields(_handleId);
    request.append(QStringLiteral("width"), width);
    request.append(QStringLiteral("height"), height);
    auto bridge = _bridge;
    const int id = _handleId;
    // The answer carries nothing that is read here. The page handle gets the builder's id, so
    // every page of builder 7 sends handleId 7.
    return _bridge->execute(wireName(EngineOp::builderAddPage), std::move(request)).map([bridge, id](const WireMap&) {
        return std::make_shared<SharedPageBuilderHandle>(bridge, id);
    });
}

PdfTask<void> SharedBuilderHandle::save(DataSinkPtr sink)
{
    return discard(_bridge->execute(wireName(EngineOp::builderSave), handleFields(_handleId), {}, {sink}));
}

// Follows no token, like the other disposals, but needs no release step because a builder handle
// holds no kept source.
PdfTask<void> SharedBuilderHandle::dispose()
{
    return discard(_bridge->executeToEnd(wireName(EngineOp::builderDispose), handleFields(_handleId)));
}

SharedPageBuilderHandle::SharedPageBuilderHandle(std::shared_ptr<SharedBridge> bridge, int handleId)
    : _bridge(std::move(bridge))
    , _handleId(handleId)
{
}

PdfTask<void> SharedPageBuilderHandle::image(DataSourcePtr source, PdfRect rect)
{
    WireMap request = handleFields(_handleId);
    request.append(QStringLiteral("pageOp"), QStringLiteral("image"));
    // Describes the source sent along with this request. It is an ordinary source, not a kept one,
    // so no resource id comes back.
    request.append(QStringLiteral("sourceLength"), source->length());
    encodeRectArgs(request, rect);
    request.append(QStringLiteral("altText"), QString());
    return discard(_bridge->execute(wireName(EngineOp::builderPageOp), std::move(request), {source}));
}

PdfTask<void> SharedPageBuilderHandle::done()
{
    return discard(_bridge->execute(wireName(EngineOp::builderPageDone), handleFields(_handleId)));
}

} // namespace sheaf
