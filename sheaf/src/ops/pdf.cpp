/*
 * Turns the bridge's handles into the document, editor and builder objects that callers hold. A
 * call typically checks its object's disposed flag, hands the work to the bridge or handle, and
 * uses map() to wrap the resulting handle or decode the resulting facts. Pdf::edit() and
 * editForCopies() open an editor and a companion document side by side, and the editor then
 * disposes of both. Each dispose() sets its flag before the work starts, so a repeated call gets a
 * finished task, while the calls that check the flag throw StateError.
 */
#include "sheaf/ops/pdf.h"

#include "bridge/protocol/engine_op.h"
#include "bridge/protocol/value_codec.h"
#include "bridge/shared_bridge.h"

namespace sheaf {

namespace {

QCoro::Task<void> nothing()
{
    co_return;
}

// Gives dispose() something to return when there is nothing left to do. The coroutine inside
// returns at once, and nothing is bound to the fresh hook.
PdfTask<void> completedTask()
{
    return PdfTask<void>::internal(nothing(), std::make_shared<CancelHook>());
}

// What the document opened beside an editor reads of the pages.
enum class EditorDocument { pageFacts, count, firstPage };

// Ends in one of two ways: an editor that holds both opened parts, or an exception after whatever
// did open has been disposed of. The parameters are taken by value, so the Pdf and the source live
// as long as the coroutine does.
QCoro::Task<std::shared_ptr<PdfEditor>> editBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source,
                                                 std::optional<QString> password, EditorDocument reads,
                                                 CancelHookPtr hook)
{
    // The document and the editor open on lanes of their own: each may read
    // much of the file, so opening them one after the other added the waits.
    auto opening = reads == EditorDocument::pageFacts ? pdf->open(source, password)
        : reads == EditorDocument::count              ? pdf->openForCount(source)
                                                      : pdf->openDeferred(source, password);
    auto editing = pdf->bridge()->openEditor(source, password);
    // The caller sees one task, so its one cancel has to reach both opens.
    hook->bind([a = opening.hook(), b = editing.hook()]() {
        a->cancel();
        b->cancel();
    });
    // Awaited from the start: the editor's open often fails as the document's
    // does (a password), and sooner; waiting for the document first must not
    // leave that failure unobserved meanwhile.
    QCoro::Task<std::shared_ptr<SharedEditorHandle>> editorOpened = editing.toTask();
    // Failures are kept in an exception_ptr because co_await is not allowed inside a catch block,
    // and the clean-up below has to await.
    std::shared_ptr<PdfDoc> document;
    std::exception_ptr failure;
    try {
        document = co_await opening;
    } catch (...) {
        // The document's error is the one to tell (a password, no PDF); the
        // editor's open is not needed any more.
        failure = std::current_exception();
        editing.cancel();
    }
    std::shared_ptr<SharedEditorHandle> editor;
    try {
        // Awaited even after the document failed: the editor's open may have succeeded before the
        // cancel reached it, and its handle must then be disposed of.
        editor = co_await std::move(editorOpened);
    } catch (...) {
        // The first failure stays. After a wrong password for the document, the editor's own error
        // or its cancellation does not replace that message.
        failure = failure ? failure : std::current_exception();
    }
    // Both opens can finish before a cancel takes effect. The caller still gets PdfCancelled, and
    // the two opened parts are released below instead of being returned.
    if (!failure && hook->isCancelled()) {
        failure = std::make_exception_ptr(PdfCancelled());
    }
    if (failure) {
        if (editor) {
            co_await editor->dispose();
        }
        if (document) {
            co_await document->dispose();
        }
        std::rethrow_exception(failure);
    }
    // The encryption facts come from the document, as the editor's open supplies only a handle.
    // They are kept with the password for editLike(), and the document is handed over so that the
    // editor's dispose() can release it.
    auto result = std::make_shared<PdfEditor>(editor, document->encryptionAlgorithm(), document->permissions(),
        password, document);
    co_return result;
}

QCoro::Task<void> disposeEditor(std::shared_ptr<SharedEditorHandle> handle, std::shared_ptr<PdfDoc> document)
{
    // Their lanes free the two documents at the same time; the document goes
    // also when the editor's disposal fails.
    auto editor = handle->dispose();
    // An editor from editLike() has no document; a finished task stands in, so that the steps
    // below are the same for both cases.
    auto doc = document ? document->dispose() : completedTask();
    // Awaited from the start, as the document's failure may come first.
    QCoro::Task<void> docDisposed = doc.toTask();
    std::exception_ptr failure;
    try {
        co_await editor;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(docDisposed);
    } catch (...) {
        // Both disposals are awaited before anything is thrown. If both fail, the editor's error
        // is the one reported.
        failure = failure ? failure : std::current_exception();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The bridge is held by value, so it outlives its own disposal even if the Pdf that started it is
// released meanwhile.
QCoro::Task<void> disposeBridge(std::shared_ptr<SharedBridge> bridge)
{
    co_await bridge->dispose();
}

// The document of an opened handle; the handle goes when it cannot be made.
std::shared_ptr<PdfDoc> documentOf(const std::shared_ptr<SharedDocHandle>& handle)
{
    try {
        // Reading the facts in the constructor can throw, and the handle would then have no PdfDoc
        // to dispose of it.
        return std::make_shared<PdfDoc>(handle);
    } catch (...) {
        handle->dispose();
        throw;
    }
}

} // namespace

// --- Pdf --------------------------------------------------------------------------

Pdf::Pdf(std::shared_ptr<SharedBridge> bridge)
    : _bridge(std::move(bridge))
{
}

std::shared_ptr<Pdf> Pdf::create(ExternalCancelTokenPtr follows)
{
    return create(createBridge(std::move(follows)));
}

// The instance must belong to a shared_ptr from the start: edit() and editForCopies() call
// shared_from_this().
std::shared_ptr<Pdf> Pdf::create(std::shared_ptr<SharedBridge> bridge)
{
    return std::shared_ptr<Pdf>(new Pdf(std::move(bridge)));
}

// The callers are plain functions and not coroutines, so the StateError comes out of the call
// itself and not out of the task it would have returned.
void Pdf::checkNotDisposed() const
{
    if (_disposed) {
        throw StateError(QStringLiteral("This Pdf instance has been disposed"));
    }
}

std::shared_ptr<SharedBridge> Pdf::bridge() const
{
    checkNotDisposed();
    return _bridge;
}

int Pdf::laneCount() const
{
    checkNotDisposed();
    // The router's upper limit, not the number of lanes running now.
    return _bridge->router()->maxLanes();
}

PdfTask<std::shared_ptr<PdfDoc>> Pdf::open(DataSourcePtr source, std::optional<QString> password)
{
    checkNotDisposed();
    return _bridge->open(std::move(source), std::move(password)).map(&documentOf);
}

// Takes no password, so a caller who has one needs open() or openDeferred() instead.
PdfTask<std::shared_ptr<PdfDoc>> Pdf::openForCount(DataSourcePtr source)
{
    checkNotDisposed();
    return _bridge->open(std::move(source), std::nullopt, false).map(&documentOf);
}

// The document may come back with its page facts marked as deferred; PdfDoc::readPageFacts()
// fetches them later.
PdfTask<std::shared_ptr<PdfDoc>> Pdf::openDeferred(DataSourcePtr source, std::optional<QString> password,
                                                   std::optional<PdfFirstPage> firstPage)
{
    checkNotDisposed();
    return _bridge->openDeferred(std::move(source), std::move(password), firstPage).map(&documentOf);
}

PdfTask<std::shared_ptr<PdfEditor>> Pdf::edit(DataSourcePtr source, std::optional<QString> password)
{
    checkNotDisposed();
    // The body's lambda holds this reference, so the Pdf stays alive while the two opens run, even
    // if the caller lets go of it.
    auto self = shared_from_this();
    return PdfTask<std::shared_ptr<PdfEditor>>::group(
        [self, source, password](CancelHookPtr hook) {
            // The body opens through pdf->open() and pdf->bridge(), which check the disposed flag
            // again: a Pdf disposed of before the body gets there makes the task fail.
            return editBody(self, source, password, EditorDocument::pageFacts, hook);
        },
        _bridge->follows());
}

PdfTask<std::shared_ptr<PdfEditor>> Pdf::editForCopies(DataSourcePtr source, bool countPages)
{
    checkNotDisposed();
    auto self = shared_from_this();
    // With countPages the companion document opens through openForCount(), otherwise through
    // openDeferred(). Neither case has a password to pass on.
    const EditorDocument reads = countPages ? EditorDocument::count : EditorDocument::firstPage;
    return PdfTask<std::shared_ptr<PdfEditor>>::group(
        [self, source, reads](CancelHookPtr hook) { return editBody(self, source, std::nullopt, reads, hook); },
        _bridge->follows());
}

// Opens an editor alone and takes the encryption facts and password from an editor that is already
// open, which saves opening a companion document. This suits only a source with the same password
// and encryption as the one behind like.
PdfTask<std::shared_ptr<PdfEditor>> Pdf::editLike(const PdfEditor& like, DataSourcePtr source)
{
    checkNotDisposed();
    like.checkNotDisposed();
    // The settings are copied into the lambda, so like may be disposed of or destroyed before the
    // open ends.
    return _bridge->openEditor(std::move(source), like._password)
        .map([algorithm = like._algorithm, permissions = like._permissions,
                 password = like._password](const std::shared_ptr<SharedEditorHandle>& handle) {
            // No companion document, so disposing of this editor releases only its handle.
            return std::make_shared<PdfEditor>(handle, algorithm, permissions, password, nullptr);
        });
}

PdfTask<std::shared_ptr<PdfBuilder>> Pdf::build()
{
    checkNotDisposed();
    return _bridge->createBuilder().map(
        [](const std::shared_ptr<SharedBuilderHandle>& handle) { return std::make_shared<PdfBuilder>(handle); });
}

QCoro::Task<void> Pdf::dispose()
{
    if (_disposed) {
        return nothing();
    }
    // Set before the disposal starts, so calls made while it is still running are refused already.
    _disposed = true;
    return disposeBridge(_bridge);
}

// --- PdfDoc -----------------------------------------------------------------------

PdfDoc::PdfDoc(std::shared_ptr<SharedDocHandle> handle)
    : _handle(std::move(handle))
{
    // The facts arrived with the open, so nothing here waits for the engine. A missing key falls
    // back to a default or stays an empty optional.
    const WireMap& facts = _handle->openFacts();
    // The wire carries 64 bits and the field is an int: -3 becomes 0, 5000000000 becomes
    // 2147483647, and a missing count is 0.
    _pageCount = int(std::clamp<qint64>(wire::optionalInt(facts, QStringLiteral("pageCount")).value_or(0), 0,
        std::numeric_limits<int>::max()));
    _version = wire::optionalString(facts, QStringLiteral("version")).value_or(QStringLiteral("1.0"));
    _pages = decodePageList(facts);
    _pageFactsDeferred = wire::optionalBool(facts, QStringLiteral("pageFactsDeferred")).value_or(false);
    _title = wire::optionalString(facts, QStringLiteral("title"));
    _author = wire::optionalString(facts, QStringLiteral("author"));
    _subject = wire::optionalString(facts, QStringLiteral("subject"));
    _keywords = wire::optionalString(facts, QStringLiteral("keywords"));
    _producer = wire::optionalString(facts, QStringLiteral("producer"));
    _creator = wire::optionalString(facts, QStringLiteral("creator"));
    wire::optionalString(facts, QStringLiteral("creationDate"));
    _isEncrypted = wire::optionalBool(facts, QStringLiteral("isEncrypted")).value_or(false);
    wire::optionalBool(facts, QStringLiteral("requiresPassword"));
    wire::optionalBool(facts, QStringLiteral("isTagged"));
    _encryptionAlgorithm = decodeEncryptionAlgorithmFromMap(facts);
    _permissions = decodePermissionsFromMap(facts);
}

void PdfDoc::checkNotDisposed() const
{
    if (_disposed) {
        throw StateError(QStringLiteral("This PdfDoc has been disposed"));
    }
}

QCoro::AsyncGenerator<RenderedPage> PdfDoc::render(PdfPages pages, PdfRenderSize size)
{
    // This function only passes the generator on and is no coroutine itself, so a disposed
    // document throws here and not at the first page.
    checkNotDisposed();
    return _handle->render(std::move(pages), size);
}

PdfTask<QList<PdfPageInfo>> PdfDoc::readPageFacts()
{
    checkNotDisposed();
    // A weak reference, so that a pending read does not keep a released document alive. The caller
    // still gets the list then; only the update of the cached fields is left out.
    std::weak_ptr<PdfDoc> self = weak_from_this();
    return _handle->pageFacts().map([self](const WireMap& facts) {
        QList<PdfPageInfo> pages = decodePageList(facts);
        if (const auto doc = self.lock()) {
            // Count, list and flag change together, so that the document does not go on calling
            // its facts deferred once it holds them.
            doc->_pageCount = doc->_handle->pageCount();
            doc->_pages = pages;
            doc->_pageFactsDeferred = false;
        }
        return pages;
    });
}

std::optional<RenderedPage> PdfDoc::takeFirstPage()
{
    return _handle->takeFirstPage();
}

PdfTask<QString> PdfDoc::extract(PdfPagesSingle page)
{
    checkNotDisposed();
    return _handle->extract(page);
}

PdfTask<QList<SearchResult>> PdfDoc::search(QString query)
{
    checkNotDisposed();
    return _handle->search(std::move(query));
}

PdfTask<QList<PdfFormField>> PdfDoc::formFields()
{
    checkNotDisposed();
    return _handle->formFields();
}

QCoro::AsyncGenerator<PdfImage> PdfDoc::extractImages()
{
    checkNotDisposed();
    return _handle->extractImages();
}

PdfTask<void> PdfDoc::dispose()
{
    if (_disposed) {
        return completedTask();
    }
    // Set first, so a second dispose() does not reach the handle again.
    _disposed = true;
    return _handle->dispose();
}

// --- PdfEditor --------------------------------------------------------------------

PdfEditor::PdfEditor(std::shared_ptr<SharedEditorHandle> handle, std::optional<PdfEncryptionAlgorithm> algorithm,
    std::optional<PdfPermissions> permissions, std::optional<QString> password, std::shared_ptr<PdfDoc> document)
    : _handle(std::move(handle))
    , _algorithm(algorithm)
    , _permissions(permissions)
    , _password(std::move(password))
    , _document(std::move(document))
{
}

void PdfEditor::checkNotDisposed() const
{
    if (_disposed) {
        throw StateError(QStringLiteral("This PdfEditor has been disposed"));
    }
}

PdfSaveOptions PdfEditor::resolveSaveOptions(const PdfSaveOptions& options) const
{
    // Keeping the encryption goes to the engine as keep: it re-uses the file's
    // key and encryption dictionary, so both passwords and the permissions
    // stay as they were. Re-encrypting with the password the editor was opened
    // with would drop an owner password, or turn an owner password into the
    // user password and lock out readers.
    return options;
}

PdfTask<int> PdfEditor::pageCount()
{
    // As in the methods below, only the disposed flag is checked here. Page numbers, angles and
    // sizes go to the handle as given, so a bad value is not caught at this level.
    checkNotDisposed();
    return _handle->pageCount();
}

PdfTask<void> PdfEditor::addImageStamp(int page, DataSourcePtr source, PdfRect rect, double opacity)
{
    checkNotDisposed();
    WireMap keys;
    // The source is read for its length right here, on the call, so it must not be null. Its bytes
    // do not go into the map: the source itself is passed beside it in the last argument.
    keys.append(QStringLiteral("sourceLength"), source->length());
    keys.append(QStringLiteral("page"), page);
    encodeRectArgs(keys, rect);
    keys.append(QStringLiteral("opacity"), opacity);
    return _handle->apply(EditorMutation::addImageStamp, std::move(keys), {source});
}

PdfTask<void> PdfEditor::cropMargins(double left, double right, double top, double bottom)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::cropMargins,
        WireMap{{QStringLiteral("left"), left}, {QStringLiteral("right"), right}, {QStringLiteral("top"), top},
            {QStringLiteral("bottom"), bottom}});
}

PdfTask<void> PdfEditor::rotatePage(int page, int degrees)
{
    checkNotDisposed();
    return _handle->apply(
        EditorMutation::rotatePage, WireMap{{QStringLiteral("page"), page}, {QStringLiteral("degrees"), degrees}});
}

PdfTask<void> PdfEditor::rotateAllPages(int degrees)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::rotateAll, WireMap{{QStringLiteral("degrees"), degrees}});
}

PdfTask<void> PdfEditor::deletePage(int page)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::deletePage, WireMap{{QStringLiteral("page"), page}});
}

PdfTask<void> PdfEditor::selectPages(QList<int> pages)
{
    checkNotDisposed();
    // The list is copied as it stands: 3, 1, 1 keeps its order and its duplicate.
    return _handle->apply(
        EditorMutation::selectPages, WireMap{{QStringLiteral("pages"), WireIntList(pages.begin(), pages.end())}});
}

PdfTask<void> PdfEditor::flattenForms()
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::flattenForms, {});
}

PdfTask<void> PdfEditor::flattenAnnotations()
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::flattenAnnotations, {});
}

PdfTask<void> PdfEditor::scrubMetadata()
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::scrubMetadata, {});
}

PdfTask<void> PdfEditor::setFormFieldValue(QString fieldName, QString value)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::setFormFieldValue,
        WireMap{{QStringLiteral("fieldName"), fieldName}, {QStringLiteral("value"), value}});
}

PdfTask<void> PdfEditor::setCheckboxFieldValue(QString fieldName, bool checked)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::setCheckboxFieldValue,
        WireMap{{QStringLiteral("fieldName"), fieldName}, {QStringLiteral("checked"), checked}});
}

PdfTask<void> PdfEditor::sanitize()
{
    checkNotDisposed();
    // The three switches are fixed to true, so a caller cannot leave one of them out.
    return _handle->apply(EditorMutation::sanitize,
        WireMap{{QStringLiteral("metadata"), true}, {QStringLiteral("javascript"), true},
            {QStringLiteral("embeddedFiles"), true}});
}

PdfTask<void> PdfEditor::convertToPdfA()
{
    checkNotDisposed();
    // The level is fixed here and not open to the caller.
    return _handle->apply(EditorMutation::convertToPdfA, WireMap{{QStringLiteral("level"), 1}});
}

PdfTask<void> PdfEditor::convertToGray()
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::convertToGray, {});
}

PdfTask<void> PdfEditor::fitPage(int page, double width, double height)
{
    checkNotDisposed();
    return _handle->apply(EditorMutation::fitPage,
        WireMap{{QStringLiteral("page"), page}, {QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
}

PdfTask<void> PdfEditor::addHiddenText(int page, QStringList texts, QList<PdfRect> boxes, double pageWidth,
    double pageHeight)
{
    checkNotDisposed();
    WireMap keys;
    keys.append(QStringLiteral("page"), page);
    keys.append(QStringLiteral("texts"), texts);
    keys.append(QStringLiteral("boxes"), encodeRegions(boxes));
    keys.append(QStringLiteral("pageWidth"), pageWidth);
    keys.append(QStringLiteral("pageHeight"), pageHeight);
    return _handle->apply(EditorMutation::hiddenText, std::move(keys));
}

PdfTask<void> PdfEditor::addWatermark(int page, QString text, PdfWatermarkPosition position, PdfWatermarkStyle style)
{
    checkNotDisposed();
    WireMap keys;
    keys.append(QStringLiteral("page"), page);
    // Adds the text, style and position to the map that already holds the page, so the mutation
    // gets one set of arguments.
    encodeWatermarkArgs(keys, text, style, position);
    return _handle->apply(EditorMutation::watermark, std::move(keys));
}

PdfTask<void> PdfEditor::mergeFrom(DataSourcePtr source, int copies)
{
    checkNotDisposed();
    // Zero and negative counts are refused on the call, before a task exists or the source is
    // handed over.
    if (copies < 1) {
        throw std::invalid_argument("copies must be at least 1");
    }
    return _handle->mergeFrom(std::move(source), copies);
}

PdfTask<void> PdfEditor::extractPages(QList<int> pages, DataSinkPtr sink)
{
    checkNotDisposed();
    return _handle->extractPages(std::move(pages), std::move(sink));
}

PdfTask<PdfImageReport> PdfEditor::reduceImages(PdfImagePolicy policy)
{
    checkNotDisposed();
    WireMap keys;
    encodeImagePolicy(keys, policy);
    // Goes through mutate() and not apply(), because the answer is needed: it is decoded into the
    // report.
    return _handle->mutate(EditorMutation::reduceImages, std::move(keys)).map(&decodeImageReport);
}

// The optional leaves room for a page without a crop box; pageMediaBox() has no such case.
PdfTask<std::optional<PdfRect>> PdfEditor::pageCropBox(int page)
{
    checkNotDisposed();
    return _handle->pageCropBox(page);
}

PdfTask<PdfRect> PdfEditor::pageMediaBox(int page)
{
    checkNotDisposed();
    return _handle->pageMediaBox(page);
}

PdfTask<void> PdfEditor::save(DataSinkPtr sink, PdfSaveOptions options, WarningsCallback onWarnings)
{
    checkNotDisposed();
    // Saving does not touch the disposed flag, so the editor still accepts calls afterwards and
    // still has to be disposed of.
    return _handle->save(std::move(sink), resolveSaveOptions(options), std::move(onWarnings));
}

PdfTask<void> PdfEditor::dispose()
{
    if (_disposed) {
        return completedTask();
    }
    // Set before the two disposals start, so neither the handle nor the document is disposed of
    // twice through this editor.
    _disposed = true;
    // A disposal runs to its end: it follows no token.
    return PdfTask<void>::internal(disposeEditor(_handle, _document), newCancelHook());
}

// --- Builders ---------------------------------------------------------------------

PdfBuilder::PdfBuilder(std::shared_ptr<SharedBuilderHandle> handle)
    : _handle(std::move(handle))
{
}

void PdfBuilder::checkNotDisposed() const
{
    if (_disposed) {
        throw StateError(QStringLiteral("This PdfBuilder has been disposed"));
    }
}

PdfTask<std::shared_ptr<PdfPageBuilder>> PdfBuilder::addPage(double width, double height)
{
    checkNotDisposed();
    // The page builder gets only the page's handle and no link to this PdfBuilder.
    return _handle->addPage(width, height).map(
        [](const std::shared_ptr<SharedPageBuilderHandle>& page) { return std::make_shared<PdfPageBuilder>(page); });
}

PdfTask<void> PdfBuilder::save(DataSinkPtr sink)
{
    checkNotDisposed();
    return _handle->save(std::move(sink));
}

PdfTask<void> PdfBuilder::dispose()
{
    if (_disposed) {
        return completedTask();
    }
    // Covers this builder only: page builders already given out have no flag of their own and pass
    // their calls straight to their handles.
    _disposed = true;
    return _handle->dispose();
}

PdfPageBuilder::PdfPageBuilder(std::shared_ptr<SharedPageBuilderHandle> handle)
    : _handle(std::move(handle))
{
}

PdfTask<void> PdfPageBuilder::image(DataSourcePtr source, PdfRect rect)
{
    return _handle->image(std::move(source), rect);
}

PdfTask<void> PdfPageBuilder::done()
{
    return _handle->done();
}

} // namespace sheaf
