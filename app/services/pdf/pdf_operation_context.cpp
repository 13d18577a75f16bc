/*
 * Checks and inspects input PDFs, names their outputs and carries an encrypted original's
 * protection over to rewritten pages. An input is first checked, then turned into a readable copy
 * within a scope, and the engine works on that copy; the output is named only once the copy
 * exists. Functions that open an engine session themselves dispose of it on success and on
 * failure, while mergeFiles and extractToFile borrow the caller's. Failures are mostly held in an
 * exception_ptr until the clean-up has been awaited, because C++ allows no co_await inside a catch
 * block.
 */
#include "services/pdf/pdf_operation_context.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/describe_error.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QFileInfo>

namespace orvel {

namespace {

// The false flag marks a problem with the user's file, as opposed to the true that the output
// checks throw with.
AppException expectedInputError(QString text)
{
    return AppException(std::move(text), false);
}

// Runs only after something else has failed, so its own error must not replace the first one. The
// sink may have failed in close() already, in which case this is a second attempt.
JobTask<void> closeScratchSink(std::shared_ptr<sheaf::FileSink> sink)
{
    try {
        co_await sink->close();
    } catch (...) {
        // clean-up only: the sink is given up either way
    }
}

// The pages of rebuilt, in place of every page of original, saved into target
// with original's encryption kept as it is (key, passwords, permissions).
// Redacting, the original's metadata and scripts go too, and the save must
// collect the unused objects: the replaced pages would otherwise stay in the
// file, unredacted, for anyone who reads its objects.
JobTask<void> transplant(QString original, QString rebuilt, QString target, bool redacting, JobContext job)
{
    // The session follows the job, so cancelling the job also stops the merge and the save below.
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfEditor> editor;
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        const auto source = std::make_shared<sheaf::FileSource>(original, QFileInfo(original).size());
        editor = co_await pdf->edit(source);
        // The count has to be read before the merge, as it marks where the rebuilt pages begin.
        // With 3 original and 2 rebuilt pages, before is 3, after is 5 and kept becomes 3 and 4,
        // counted from zero.
        const int before = co_await editor->pageCount();
        const auto pages = std::make_shared<sheaf::FileSource>(rebuilt, QFileInfo(rebuilt).size());
        co_await editor->mergeFrom(pages);
        const int after = co_await editor->pageCount();
        QList<int> kept;
        for (int i = before; i < after; ++i) {
            kept.append(i);
        }
        // Selecting only the appended pages drops the original ones. The editor still belongs to
        // the original file, which is how its encryption carries over.
        co_await editor->selectPages(kept);
        sheaf::PdfSaveOptions options;
        if (redacting) {
            co_await editor->sanitize();
            options.garbageRequired = true;
        }
        // The target is opened only after all edits have succeeded. Until then sink is null, and
        // the failure path has nothing to close.
        sink = co_await sheaf::FileSink::create(target);
        co_await editor->save(sink, options);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && sink) {
        co_await closeScratchSink(sink);
    }
    // The editor is disposed of before the session it came from; either may be null if the failure
    // came early.
    co_await PdfOutputFrame::disposeQuietly(editor);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Works in two steps through a scratch file: write produces plain pages in rebuilt, then
// transplant moves them into the original's encrypted document at target.
JobTask<void> writeProtected(StorageService* storage, QString original, PdfOutputFrame::FileWriter write,
                             QString target, bool redacting, JobContext job)
{
    const QString rebuilt = co_await exclusiveTemp(storage, QStringLiteral("rebuilt-pages"), QStringLiteral("pdf"));
    std::exception_ptr failure;
    try {
        co_await write(rebuilt);
        // A job cancelled while the pages were being written stops here, before the original is
        // opened and merged.
        job.checkCancelled();
        co_await transplant(original, rebuilt, target, redacting, job);
    } catch (...) {
        failure = std::current_exception();
    }
    // The scratch file holds the pages without protection, so it is deleted after success as well
    // as after failure.
    deleteQuietlyNow(rebuilt);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

// Returns the path of an empty file that already exists, so whoever writes it must open an
// existing file. The token keeps names apart: stem "rebuilt-pages" may give
// "rebuilt-pages-1700000000000000-7.pdf". The caller deletes it.
JobTask<QString> exclusiveTemp(StorageService* storage, QString stem, QString ext)
{
    const QString name = QStringLiteral("%1-%2.%3").arg(stem, PdfOutputFrame::uniqueToken(), ext);
    const QString file = co_await storage->newTempFile(name);
    PdfOutputFrame::createExclusively(file);
    co_return file;
}

// Both services are kept as plain pointers and not owned, so they must outlive this context.
PdfOperationContext::PdfOperationContext(StorageService* storage, ImageService* images)
    : _storage(storage), _images(images), _copies(storage)
{
}

// --- Inputs ------------------------------------------------------------------

JobTask<void> PdfOperationContext::requireInput(QString input, bool pageByPage, JobContext job)
{
    const QFileInfo info(input);
    // isFile() also turns away a folder, which exists but cannot be read as a document.
    if (!info.exists() || !info.isFile()) {
        throw expectedInputError(currentL10n()->coreErrSelectedFileGone());
    }
    // Five bytes is the length of the "%PDF-" head. Only the size is tested here, not the bytes
    // themselves.
    if (info.size() < 5) {
        throw expectedInputError(currentL10n()->coreErrPdfEmpty());
    }
    // The counter stays empty unless pages matter, which spares opening the document just to count
    // them.
    CountQuery counter;
    if (pageByPage) {
        counter = [job](QString file) { return pagesOf(std::move(file), job); };
    }
    QStringList files; // an initializer list inside co_await trips GCC 12
    files.append(input);
    JobTask<void> checking = job.checkInputs(files, counter);
    co_await std::move(checking);
}

JobTask<std::optional<qint64>> PdfOperationContext::pagesOf(QString file, JobContext job)
{
    // This lambda is a coroutine and captures nothing on purpose: captures live in the lambda
    // object, not in the coroutine frame, and could be gone after a suspension.
    const DocumentRead<std::optional<qint64>> read =
        [](std::shared_ptr<sheaf::Pdf>, std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<std::optional<qint64>> {
        co_return doc->pageCount();
    };
    // A file the engine cannot read has no count; the check itself decides.
    std::optional<qint64> count;
    try {
        auto reading = readDocument(file, read, true, job);
        count = co_await std::move(reading);
    } catch (const sheaf::PdfError&) {
        count.reset();
    } catch (const std::runtime_error&) {
        // The bridge's own failures (a garbled answer, an engine that did not load).
        count.reset();
    }
    co_return count;
}

// Opens the file itself rather than a readable copy, since the answer depends on the protection
// the file still has. Only password failures are told apart; the rest counts as passes and is left
// for the real operation to report.
JobTask<PasswordCheck> PdfOperationContext::checkPassword(QString file, std::optional<QString> password, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfDoc> doc;
    PasswordCheck check = PasswordCheck::passes;
    try {
        // Named before the await: GCC 12 frees a co_await's temporaries twice on a throw.
        const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
        doc = co_await pdf->open(source, password);
    } catch (const sheaf::PdfCancelled&) {
        check = PasswordCheck::passes;
    } catch (const sheaf::PdfError& error) {
        switch (pdfFailureOf(error)) {
        case PdfFailure::passwordNeeded:
            // The engine may ask for a password although one was given. That means the given one
            // did not fit, so it is reported as wrong rather than as missing.
            check = password ? PasswordCheck::wrongPassword : PasswordCheck::needsPassword;
            break;
        case PdfFailure::wrongPassword:
            check = PasswordCheck::wrongPassword;
            break;
        default:
            check = PasswordCheck::passes;
            break;
        }
    } catch (const std::runtime_error&) {
        // The bridge's own failures (a garbled answer, an engine that did not load).
        check = PasswordCheck::passes;
    }
    co_await PdfOutputFrame::disposeQuietly(doc);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    co_return check;
}

// Copies the values into a plain struct, so the result stays usable after the document is closed.
// A document that states no version is shown as "1.0".
PdfInspection PdfOperationContext::inspectionOf(const sheaf::PdfDoc& doc)
{
    PdfInspection out;
    out.pageCount = doc.pageCount();
    out.version = doc.version().isEmpty() ? QStringLiteral("1.0") : doc.version();
    out.isEncrypted = doc.isEncrypted();
    out.permissions = doc.permissions();
    out.pages = doc.pages();
    out.title = doc.title();
    out.author = doc.author();
    out.subject = doc.subject();
    out.keywords = doc.keywords();
    out.creator = doc.creator();
    out.producer = doc.producer();
    return out;
}

JobTask<PdfInspection> PdfOperationContext::inspect(QString input, JobContext job)
{
    co_await requireInput(input, false, job);
    auto result = co_await inspectIn(nullptr, input, job);
    co_return result;
}

JobTask<PdfInspection> PdfOperationContext::inspectCopy(QString copy, JobContext job)
{
    const DocumentRead<PdfInspection> read = [](std::shared_ptr<sheaf::Pdf>,
                                                std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<PdfInspection> {
        co_return inspectionOf(*doc);
    };
    auto result = co_await readDocument(copy, read, true, job);
    co_return result;
}

JobTask<PdfInspection> PdfOperationContext::inspectIn(CopyScopePtr outer, QString input, JobContext job)
{
    // With a null outer this begins a new scope; otherwise the caller's scope is used and the copy
    // lives on for its further steps.
    const CopyScopePtr scope = ReadableCopies::scopeFor(outer);
    std::exception_ptr failure;
    PdfInspection result;
    try {
        const QString copy = co_await _copies.readable(scope, input, job);
        result = co_await inspectCopy(copy, job);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike. The inspection holds no reference to the copy, so
    // the scope may end before the result is returned.
    ReadableCopies::endScope(outer, scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// --- Outputs -----------------------------------------------------------------

JobTask<QString> PdfOperationContext::output(QString input, QString suffix, JobContext job)
{
    const QString name = derivedName(input, suffix, QStringLiteral("pdf"));
    JobTask<QString> naming = _storage->newFile(name, QStringLiteral("PDFs"), NewFileOptions{true, true, job});
    auto file = co_await std::move(naming);
    co_return file;
}

// The lambda keeps this, so the context must outlive the returned function. No name is taken until
// it is called.
PdfOutputFrame::OutputName PdfOperationContext::outputName(QString input, QString suffix, JobContext job)
{
    return [this, input, suffix, job] { return output(input, suffix, job); };
}

// The body cannot be built at once, because the path of the readable copy is not known yet.
// editCopy makes the copy, takes the output name and then calls work, which asks body for the
// writer of that copy.
JobTask<QString> PdfOperationContext::writeOne(QString input, QString suffix, WriteBodyFrom body,
                                               std::optional<int> pages, JobContext job)
{
    const PdfOutputFrame::CopyWork work = [body, pages, job](QString copy, QString out) {
        return PdfOutputFrame::writeFrom(out, body(copy), pages, false, {}, job);
    };
    const PdfOutputFrame::OutputName out = outputName(input, suffix, job);
    auto result = co_await PdfOutputFrame::editCopy(&_copies, input, out, work, job);
    co_return result;
}

// The returned writer has the same shape in both cases, so callers can pass it to writeFile
// without knowing whether the original is encrypted.
PdfOutputFrame::FileWriter PdfOperationContext::protectedWriter(bool encrypted, QString original,
                                                                PdfOutputFrame::FileWriter write, bool redacting,
                                                                JobContext job)
{
    if (!encrypted) {
        return write;
    }
    // Copied to a local so that the lambda holds the storage pointer and not this.
    StorageService* storage = _storage;
    return [storage, original, write, redacting, job](QString target) {
        return writeProtected(storage, original, write, target, redacting, job);
    };
}

// The pages follow the order of files. The session stays the caller's to dispose of, and after a
// failure the caller also has to delete the unfinished target.
JobTask<void> PdfOperationContext::mergeFiles(std::shared_ptr<sheaf::Pdf> bridge, QStringList files, QString target)
{
    // Created outside the try: if this throws, there is no sink to close and the error goes
    // straight to the caller.
    auto sink = co_await sheaf::FileSink::create(target);
    std::exception_ptr failure;
    try {
        QList<sheaf::DataSourcePtr> inputs;
        for (const QString& file : files) {
            inputs.append(std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size()));
        }
        co_await sheaf::PdfSugar::merge(bridge, inputs, sink);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeScratchSink(sink);
        std::rethrow_exception(failure);
    }
}

// Follows the same pattern as mergeFiles: the borrowed session stays open, and a failed target is
// closed but not deleted.
JobTask<void> PdfOperationContext::extractToFile(std::shared_ptr<sheaf::Pdf> bridge, QString source, QString target,
                                                 QList<int> pages)
{
    auto sink = co_await sheaf::FileSink::create(target);
    std::exception_ptr failure;
    try {
        const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
        co_await sheaf::PdfStandalone::extractPages(bridge, input, sink, pages);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeScratchSink(sink);
        std::rethrow_exception(failure);
    }
}

} // namespace orvel
