#pragma once
// The shared bridge turns each engine operation into one request: it builds
// the field map, encodes it, sends it with the operation's sources and sinks
// through its router, decodes the answer and turns an engine error into a
// PdfEngineError. Handles address an opened document, an editor or a builder
// by the router's pin id; every request of a handle names it first. A handle
// owns no native resource: the engine-side object lives until the handle's
// dispose request, or until the bridge is disposed. Main thread only.
#include "bridge/protocol/engine_op.h"
#include "bridge/protocol/value_codec.h"
#include "bridge/protocol/wire_value.h"
#include "bridge/router.h"
#include "sheaf/bridge/bridge_handles.h"
#include "sheaf/io/data_source.h"
#include "sheaf/runtime/pdf_task.h"
#include "sheaf/types/pdf_values.h"

#include <QCoroAsyncGenerator>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sheaf {

// The operations every bridge offers; SharedBridge is the one implementation.
class PdfBridge {
public:
    virtual ~PdfBridge() = default;
    // pageFacts false: the answer's page list stays empty (the count stays).
    virtual PdfTask<std::shared_ptr<SharedDocHandle>> open(DataSourcePtr source, std::optional<QString> password,
        bool pageFacts = true) = 0;
    virtual PdfTask<std::shared_ptr<SharedEditorHandle>> openEditor(DataSourcePtr source,
        std::optional<QString> password) = 0;
    virtual PdfTask<std::shared_ptr<SharedBuilderHandle>> createBuilder() = 0;
    virtual PdfTask<void> convertTo(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format, bool keepLayout,
        WarningsCallback onWarnings) = 0;
    virtual PdfTask<void> convertToPdf(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format,
        WarningsCallback onWarnings) = 0;
    // The XLSX workbook of source as the office suite saves it, its missing
    // formula values computed, into sink.
    virtual PdfTask<void> recalculateWorkbook(DataSourcePtr source, DataSinkPtr sink) = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

struct KeptResult {
    WireMap map;
    std::optional<int> resourceId;
};

class SharedBridge : public PdfBridge, public std::enable_shared_from_this<SharedBridge> {
public:
    // follows: the token every request of this bridge follows (a job's), and
    // with it every request of the handles it makes; disposals never do.
    static std::shared_ptr<SharedBridge> create(std::shared_ptr<Router> router,
                                                ExternalCancelTokenPtr follows = nullptr);

    PdfTask<std::shared_ptr<SharedDocHandle>> open(DataSourcePtr source, std::optional<QString> password,
        bool pageFacts = true) override;
    // The same with the facts of the first page alone where the engine can
    // defer the rest (the answer's "pageFactsDeferred"): the open reads no
    // other page object. SharedDocHandle::pageFacts reads them all.
    PdfTask<std::shared_ptr<SharedDocHandle>> openDeferred(DataSourcePtr source, std::optional<QString> password,
                                                           std::optional<PdfFirstPage> firstPage = std::nullopt);
    PdfTask<std::shared_ptr<SharedEditorHandle>> openEditor(DataSourcePtr source,
        std::optional<QString> password) override;
    PdfTask<std::shared_ptr<SharedBuilderHandle>> createBuilder() override;
    PdfTask<void> convertTo(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format, bool keepLayout,
        WarningsCallback onWarnings) override;
    PdfTask<void> convertToPdf(DataSourcePtr source, DataSinkPtr sink, PdfDocumentFormat format,
        WarningsCallback onWarnings) override;
    PdfTask<void> recalculateWorkbook(DataSourcePtr source, DataSinkPtr sink) override;
    QCoro::Task<void> dispose() override;

    // One request and its decoded answer; an "error" answer fails the task.
    PdfTask<WireMap> execute(QString op, WireMap fields, QList<DataSourcePtr> sources = {},
        QList<DataSinkPtr> sinks = {});
    // The same for a request that must run to its end when the bridge's
    // token is cancelled (a handle's disposal): it follows no token.
    PdfTask<WireMap> executeToEnd(QString op, WireMap fields);
    // The same with source 0 kept by the engine; the result names its resource.
    // An answer that makes no handle (error, cancellation, no "handleId")
    // releases the kept source before the task fails.
    PdfTask<KeptResult> executeKept(QString op, WireMap fields, DataSourcePtr source, QList<DataSinkPtr> sinks = {});
    // The same for a request of a handle that may keep source 0 for the
    // handle's later requests: a success that says "sourceKept" names its
    // resource, any other answer releases it first.
    PdfTask<KeptResult> executeKeptByHandle(QString op, WireMap fields, DataSourcePtr source);
    // A streamed request: the answer's frames, each decoded and delivered as
    // it arrives (engine errors stay in the maps as "error"). The request
    // follows the bridge's token, and a reader that stops early
    // cancels it; a cancelled request ends the stream with PdfCancelled.
    QCoro::AsyncGenerator<WireMap> executeStreamed(QString op, WireMap fields);

    const std::shared_ptr<Router>& router() const { return _router; }
    // The token the bridge's requests follow; null when none.
    const ExternalCancelTokenPtr& follows() const { return _follows; }

private:
    SharedBridge(std::shared_ptr<Router> router, ExternalCancelTokenPtr follows);
    std::shared_ptr<Router> _router;
    ExternalCancelTokenPtr _follows;
};

// Builds a bridge over native lanes: the host's default lane count.
std::shared_ptr<SharedBridge> createBridge(ExternalCancelTokenPtr follows = nullptr);

class SharedDocHandle : public std::enable_shared_from_this<SharedDocHandle> {
public:
    SharedDocHandle(std::shared_ptr<SharedBridge> bridge, int handleId, WireMap openFacts,
        std::optional<int> resourceId);

    int handleId() const { return _handleId; }
    const WireMap& openFacts() const { return _openFacts; }
    std::optional<int> resourceId() const { return _resourceId; }
    // The open's count, or the last pageFacts answer's.
    int pageCount() const;
    // The rows of the page the open drew, once (SharedBridge::openDeferred).
    std::optional<RenderedPage> takeFirstPage() { return std::exchange(_firstPage, std::nullopt); }
    void setFirstPage(RenderedPage page) { _firstPage = std::move(page); }

    // "pageCount" and "pages" of every page, as a full open answers them; a
    // document opened with its facts deferred has its page tree checked
    // first, which may change the count.
    PdfTask<WireMap> pageFacts();

    // Each page is delivered as soon as the engine has rendered it.
    QCoro::AsyncGenerator<RenderedPage> render(PdfPages pages, PdfRenderSize size);
    PdfTask<QString> extract(PdfPagesSingle page);
    PdfTask<QList<SearchResult>> search(QString query);
    PdfTask<QList<PdfFormField>> formFields();
    // One request per page, the next sent only when the consumer asks on.
    QCoro::AsyncGenerator<PdfImage> extractImages();
    PdfTask<void> dispose();

private:
    std::shared_ptr<SharedBridge> _bridge;
    int _handleId;
    WireMap _openFacts;
    std::optional<int> _resourceId;
    std::optional<int> _laterCount;
    std::optional<RenderedPage> _firstPage;
};

class SharedEditorHandle : public std::enable_shared_from_this<SharedEditorHandle> {
public:
    SharedEditorHandle(std::shared_ptr<SharedBridge> bridge, int handleId, std::optional<int> resourceId);

    int handleId() const { return _handleId; }
    std::optional<int> resourceId() const { return _resourceId; }

    PdfTask<int> pageCount();
    // onWarnings gets what the save reports (see PdfEditor::save). A save
    // with disposeAfter releases the merged sources the engine kept once it
    // ends, however it ends.
    PdfTask<void> save(DataSinkPtr sink, PdfSaveOptions options, WarningsCallback onWarnings = {});
    // The engine keeps a large source open for the editor's save, which
    // writes its large streams from it: such a source is released when the
    // editor is disposed or a save with disposeAfter ends.
    PdfTask<void> mergeFrom(DataSourcePtr source, int copies = 1);
    PdfTask<void> extractPages(QList<int> pages, DataSinkPtr sink);
    PdfTask<std::optional<PdfRect>> pageCropBox(int page);
    PdfTask<PdfRect> pageMediaBox(int page);
    PdfTask<void> dispose();

    // One editorMutate request: the handle, the mutation, then keys.
    PdfTask<WireMap> mutate(EditorMutation mutation, WireMap keys, QList<DataSourcePtr> sources = {});
    // The same, for mutations whose answer carries nothing.
    PdfTask<void> apply(EditorMutation mutation, WireMap keys, QList<DataSourcePtr> sources = {});

private:
    WireMap fields() const;
    // Releases the merged sources the engine held (see mergeFrom).
    static QCoro::Task<void> releaseMergeSources(std::shared_ptr<SharedEditorHandle> self);

    std::shared_ptr<SharedBridge> _bridge;
    int _handleId;
    std::optional<int> _resourceId;
    std::vector<int> _mergeSources;
};

class SharedBuilderHandle : public std::enable_shared_from_this<SharedBuilderHandle> {
public:
    SharedBuilderHandle(std::shared_ptr<SharedBridge> bridge, int handleId);
    int handleId() const { return _handleId; }

    PdfTask<std::shared_ptr<SharedPageBuilderHandle>> addPage(double width, double height);
    PdfTask<void> save(DataSinkPtr sink);
    PdfTask<void> dispose();

private:
    std::shared_ptr<SharedBridge> _bridge;
    int _handleId;
};

// A page being built: addressed through the builder's own id.
class SharedPageBuilderHandle {
public:
    SharedPageBuilderHandle(std::shared_ptr<SharedBridge> bridge, int handleId);
    int handleId() const { return _handleId; }

    PdfTask<void> image(DataSourcePtr source, PdfRect rect);
    PdfTask<void> done();

private:
    std::shared_ptr<SharedBridge> _bridge;
    int _handleId;
};

// The abstract handle names; the shared handles are their one implementation.
using BridgeDocHandle = SharedDocHandle;
using BridgeEditorHandle = SharedEditorHandle;
using BridgeBuilderHandle = SharedBuilderHandle;
using BridgePageBuilderHandle = SharedPageBuilderHandle;

} // namespace sheaf
