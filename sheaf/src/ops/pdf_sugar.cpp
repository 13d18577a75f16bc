/*
 * Runs whole PDF jobs, such as compressing, merging or extracting pages, each from one call that
 * takes a source and a sink. The public functions start a coroutine body through PdfTask::group,
 * which hands it one cancel hook and is told to follow the session's token. A body opens an
 * editor, changes the document, then saves and disposes, and step checks for cancellation before a
 * stage starts. Page extraction works on the bridge's editor handle instead, while format
 * conversion and workbook recalculation go straight to the bridge without a group.
 */
#include "sheaf/ops/pdf_sugar.h"

#include "bridge/shared_bridge.h"

#include <algorithm>
#include <stdexcept>

namespace sheaf {

namespace {

// Throws instead of returning a flag, so a cancelled group unwinds its body through PdfCancelled
// at the next step. The hook must not be null.
void checkCancelled(const CancelHookPtr& hook)
{
    if (hook->isCancelled()) {
        throw PdfCancelled();
    }
}

// Awaits one step of a group, bound to the group's hook; a cancelled group
// fails before the step is even started.
template <typename Start>
auto step(const CancelHookPtr& hook, Start start)
{
    checkCancelled(hook);
    // The work is passed as a callable and called only here; a task passed as an argument would
    // already have been created before the check above.
    return start().guard(hook);
}

// Sets the encryption alone and leaves the other full-rewrite settings at their defaults, so the
// save options of compress, decrypt and encrypt differ only in the value given here: keep, remove
// or a new configuration.
PdfSaveOptions fullRewrite(PdfEncryption encryption)
{
    PdfSaveFullRewrite options;
    options.encryption = std::move(encryption);
    return options;
}

// Last stage of the bodies that use a PdfEditor. Parameters are taken by value because the
// coroutine frame has to own them across both awaits; the lambdas refer to that frame. Being a
// copy, options can also be changed here without touching the caller's.
QCoro::Task<void> saveAndDispose(std::shared_ptr<PdfEditor> editor, DataSinkPtr sink, PdfSaveOptions options,
                                 CancelHookPtr hook, WarningsCallback onWarnings = {})
{
    // Nothing reads the editor after its save: a compressing save lets go of
    // its document before the passes that hold the output's objects.
    options.disposeAfter = true;
    const auto saving = [&] { return editor->save(sink, options, onWarnings); };
    co_await step(hook, saving);
    const auto disposing = [&] { return editor->dispose(); };
    co_await step(hook, disposing);
}

// Only decryptBody passes a password; the other callers pass nullopt. The editor is returned open,
// so a caller has to finish with saveAndDispose.
QCoro::Task<std::shared_ptr<PdfEditor>> openEditor(std::shared_ptr<Pdf> pdf, DataSourcePtr source,
    std::optional<QString> password, CancelHookPtr hook)
{
    const auto editing = [&] { return pdf->edit(source, password); };
    std::shared_ptr<PdfEditor> editor = co_await step(hook, editing);
    co_return editor;
}

// Images are reduced inside the editor first, so the full rewrite writes the reduced ones. The
// warnings callback is handed to the save alone, not to the image step.
QCoro::Task<void> compressBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, PdfImagePolicy policy,
                               WarningsCallback onWarnings, CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    const auto reducing = [&] { return editor->reduceImages(policy); };
    co_await step(hook, reducing);
    const PdfSaveOptions options = fullRewrite(PdfEncryptionKeep{});
    co_await saveAndDispose(editor, sink, options, hook, onWarnings);
}

// The password serves only to open the source. The rewrite then asks for encryption to be removed,
// so no later stage needs it.
QCoro::Task<void> decryptBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, QString password,
    CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, password, hook);
    const PdfSaveOptions options = fullRewrite(PdfEncryptionRemove{});
    co_await saveAndDispose(editor, sink, options, hook);
}

QCoro::Task<void> encryptBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfEncryptionConfig config, CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    co_await saveAndDispose(editor, sink, fullRewrite(config), hook);
}

// Uses the editor of the first input as the target and merges the others into it, one call for
// each run of equal neighbours. Inputs A, A, B, B, B, A form runs ending at 2, 5 and 6. The last A
// is not joined to the first run, because the output follows the input order. The list must not be
// empty, which merge checks before starting the group.
QCoro::Task<void> mergeBody(std::shared_ptr<Pdf> pdf, QList<DataSourcePtr> inputs, DataSinkPtr sink,
    std::function<void(int)> checkPages, CancelHookPtr hook)
{
    // The same source several times in a row is read once and its pages
    // repeated, so the repeats share its images and fonts.
    const auto runFrom = [&inputs](qsizetype i) {
        // Gives the index just past the run that begins at i, which must be a valid index. The
        // result is at least i + 1, so the loop over the runs always moves forward.
        qsizetype end = i + 1;
        while (end < inputs.size() && inputs[end] == inputs[i]) {
            ++end;
        }
        return end;
    };
    auto editor = co_await openEditor(pdf, inputs.first(), std::nullopt, hook);
    qsizetype i = runFrom(0);
    // Opening the editor already brought in input 0, so a first run of length 1 needs no work
    // here.
    if (i > 1) {
        // Repeated pages would share their form fields: a form is merged
        // as separate copies instead.
        const auto readingFields = [&] { return editor->document()->formFields(); };
        const QList<PdfFormField> fields = co_await step(hook, readingFields);
        if (fields.isEmpty()) {
            const auto counting = [&] { return editor->pageCount(); };
            const int pages = co_await step(hook, counting);
            // The list describes the whole new document, so it includes the copy already open.
            // Copies form the outer loop to keep each one in page order: 2 copies of 3 pages give
            // 0, 1, 2, 0, 1, 2.
            QList<int> order;
            for (qsizetype copy = 0; copy < i; ++copy) {
                for (int page = 0; page < pages; ++page) {
                    order.append(page);
                }
            }
            const auto selecting = [&] { return editor->selectPages(order); };
            co_await step(hook, selecting);
        } else {
            DataSourcePtr first = inputs.first();
            // The editor itself counts as the first copy: a run of 3 asks for 2 more.
            const int copies = int(i - 1);
            const auto merging = [&] { return editor->mergeFrom(first, copies); };
            co_await step(hook, merging);
        }
    }
    while (i < inputs.size()) {
        const qsizetype end = runFrom(i);
        DataSourcePtr input = inputs[i];
        // Unlike the first run, nothing of this one is in the editor yet, so the full length
        // counts: a run from 2 to 5 asks for 3 copies.
        const int copies = int(end - i);
        const auto merging = [&] { return editor->mergeFrom(input, copies); };
        co_await step(hook, merging);
        i = end;
    }
    // Runs after all merging and before the save, so a callback that throws ends the job with the
    // sink not yet handed to the editor. Without a callback the pages are not counted.
    if (checkPages) {
        const auto counting = [&] { return editor->pageCount(); };
        const int pages = co_await step(hook, counting);
        checkPages(pages);
    }
    co_await saveAndDispose(editor, sink, defaultSaveOptions, hook);
}

QCoro::Task<void> watermarkBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfWatermarkPosition position, PdfWatermarkStyle style, QString text, CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    const auto adding = [&] { return editor->addWatermark(-1, text, position, style); };
    co_await step(hook, adding);
    co_await saveAndDispose(editor, sink, defaultSaveOptions, hook);
}

QCoro::Task<void> pdfABody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    const auto converting = [&] { return editor->convertToPdfA(); };
    co_await step(hook, converting);
    co_await saveAndDispose(editor, sink, defaultSaveOptions, hook);
}

QCoro::Task<void> grayBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    const auto converting = [&] { return editor->convertToGray(); };
    co_await step(hook, converting);
    // A copy, so the encryption change stays out of the defaultSaveOptions that other bodies use.
    PdfSaveOptions options = defaultSaveOptions;
    options.encryption = PdfEncryptionRemove{};
    co_await saveAndDispose(editor, sink, options, hook);
}

QCoro::Task<void> reorderBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, QList<int> order,
    CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    const auto selecting = [&] { return editor->selectPages(order); };
    co_await step(hook, selecting);
    co_await saveAndDispose(editor, sink, defaultSaveOptions, hook);
}

QCoro::Task<void> deleteBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, QList<int> pages,
    CancelHookPtr hook)
{
    auto editor = co_await openEditor(pdf, source, std::nullopt, hook);
    // Highest first, so no deletion shifts a page still to be deleted.
    std::sort(pages.begin(), pages.end(), std::greater<int>());
    // Pages 1, 4 and 2 are deleted as 4, 2, 1. Starting with 1 would turn old page 4 into page 3
    // before its turn came.
    for (int page : pages) {
        const auto deleting = [&] { return editor->deletePage(page); };
        co_await step(hook, deleting);
    }
    co_await saveAndDispose(editor, sink, defaultSaveOptions, hook);
}

QCoro::Task<void> extractPagesBody(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    QList<int> pages, CancelHookPtr hook)
{
    // followsOf yields no token for a disposed Pdf, so the group still starts and the error
    // surfaces here, before the bridge is asked for.
    if (pdf->isDisposed()) {
        throw StateError(QStringLiteral("This Pdf instance has been disposed"));
    }
    auto bridge = pdf->bridge();
    const auto opening = [&] { return bridge->openEditor(source, std::nullopt); };
    std::shared_ptr<SharedEditorHandle> handle = co_await step(hook, opening);
    // C++ forbids co_await inside a catch handler, so the exception is kept and the handle is
    // disposed after the block.
    std::exception_ptr failure;
    try {
        const auto extracting = [&] { return handle->extractPages(pages, sink); };
        co_await step(hook, extracting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Awaited without step on purpose: after a cancellation step would throw at once and the
        // handle would never be disposed.
        co_await handle->dispose();
        std::rethrow_exception(failure);
    }
    const auto disposing = [&] { return handle->dispose(); };
    co_await step(hook, disposing);
}

// The token a group over pdf follows: its session's (none once disposed: the
// body then fails as any use of a disposed Pdf does).
ExternalCancelTokenPtr followsOf(const std::shared_ptr<Pdf>& pdf)
{
    return pdf && !pdf->isDisposed() ? pdf->bridge()->follows() : nullptr;
}

} // namespace

PdfTask<void> PdfSugar::compress(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
                                 PdfImagePolicy policy, WarningsCallback onWarnings)
{
    // The lambda borrows this call's parameters, so group has to invoke it before returning. The
    // body takes them by value and can therefore run on after this call has ended.
    return PdfTask<void>::group(
        [&](CancelHookPtr hook) { return compressBody(pdf, source, sink, policy, onWarnings, hook); }, followsOf(pdf));
}

PdfTask<void> PdfSugar::decrypt(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink, QString password)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return decryptBody(pdf, source, sink, password, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfSugar::encrypt(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfEncryptionConfig config)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return encryptBody(pdf, source, sink, config, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfSugar::merge(std::shared_ptr<Pdf> pdf, QList<DataSourcePtr> inputs, DataSinkPtr sink,
    std::function<void(int pages)> checkPages)
{
    // Thrown straight to the caller, before any task exists; mergeBody relies on it when it takes
    // the first input.
    if (inputs.isEmpty()) {
        throw std::invalid_argument("inputs must not be empty");
    }
    return PdfTask<void>::group([&](CancelHookPtr hook) { return mergeBody(pdf, inputs, sink, checkPages, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfSugar::watermark(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfWatermarkPosition position, PdfWatermarkStyle style, QString text)
{
    return PdfTask<void>::group(
        [&](CancelHookPtr hook) { return watermarkBody(pdf, source, sink, position, style, text, hook); },
        followsOf(pdf));
}

PdfTask<void> PdfSugar::convertToPdfA(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return pdfABody(pdf, source, sink, hook); }, followsOf(pdf));
}

PdfTask<void> PdfSugar::convertToGray(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return grayBody(pdf, source, sink, hook); }, followsOf(pdf));
}

PdfTask<void> PdfSugar::reorderPages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    QList<int> order)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return reorderBody(pdf, source, sink, order, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfSugar::deletePages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    QList<int> pages)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return deleteBody(pdf, source, sink, pages, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfStandalone::extractPages(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    QList<int> pages)
{
    return PdfTask<void>::group([&](CancelHookPtr hook) { return extractPagesBody(pdf, source, sink, pages, hook); },
                                followsOf(pdf));
}

PdfTask<void> PdfStandalone::convertTo(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfDocumentFormat format, bool keepLayout, WarningsCallback onWarnings)
{
    // One bridge call is the whole job, so its task is returned as it is.
    return pdf->bridge()->convertTo(std::move(source), std::move(sink), format, keepLayout, std::move(onWarnings));
}

PdfTask<void> PdfStandalone::convertToPdf(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink,
    PdfDocumentFormat format, WarningsCallback onWarnings)
{
    return pdf->bridge()->convertToPdf(std::move(source), std::move(sink), format, std::move(onWarnings));
}

PdfTask<void> PdfStandalone::recalculateWorkbook(std::shared_ptr<Pdf> pdf, DataSourcePtr source, DataSinkPtr sink)
{
    return pdf->bridge()->recalculateWorkbook(std::move(source), std::move(sink));
}

} // namespace sheaf
