/*
 * Writes PDF results so that a finished file appears at its output path only after it has been
 * checked. Each write goes to a hidden staging file beside the output, is verified there and is
 * then renamed into place; on failure the staging file is deleted, and so is the output unless it
 * is shared. writeFrom and its parts let the engine write into a sink, editFrom saves an edited
 * document, and writeFile takes a writer that works on a path. The variants ending in "In" borrow
 * the caller's engine session, while the others create one for the job and dispose of it.
 */
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/mentions_password.h"
#include "services/pdf/readable_copies.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/async_finally.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/describe_error.h"
#include "services/jobs/engine_cancel_token.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace orvel {

namespace {

// Shared by the whole process and atomic, so two tokens taken in the same millisecond still
// differ.
std::atomic<qint64> stagingCounter{0};

// The true flag marks a failure of the engine or the disk, not a mistake in what the user chose.
AppException unexpected(QString text) { return AppException(std::move(text), true); }

// Accepts null, because the failure paths also run when the staging file could not be opened.
JobTask<void> closeQuietly(std::shared_ptr<sheaf::FileSink> sink)
{
    try {
        if (sink) {
            co_await sink->close();
        }
    } catch (...) {
        // clean-up: the staging file it wrote is deleted after a failure that is reported
    }
}

// The first rendered page of one page, or none.
JobTask<std::optional<sheaf::RenderedPage>> renderOne(std::shared_ptr<sheaf::PdfDoc> doc, int page,
                                                          sheaf::PdfRenderSize size)
{
    // The page index counts from zero. The render yields its pages one after another; only the
    // first is taken, and the rest is dropped with the generator on return.
    auto pages = doc->render(sheaf::PdfPagesSingle{page}, size);
    auto it = co_await pages.begin();
    // A render that ends without a page is no exception, so it is reported as none and the caller
    // decides what it means.
    if (it == pages.end()) {
        co_return std::nullopt;
    }
    co_return *it;
}

// True when the last page of file fails to draw in the words why (false
// when it draws, fails otherwise, or the file does not open).
JobTask<bool> lastPageFailsAlike(std::shared_ptr<sheaf::Pdf> pdf, QString file, QString why)
{
    std::shared_ptr<sheaf::PdfDoc> doc;
    bool alike = false;
    std::exception_ptr failure;
    try {
        const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
        doc = co_await pdf->open(source);
        // A tiny picture is enough: the page's content still has to be drawn, at little cost in
        // memory.
        const sheaf::PdfRenderSize thumbnail{32, 48};
        auto rendering = renderOne(doc, doc->pageCount() - 1, thumbnail);
        const QString what = QStringLiteral("verify origin render");
        // A timeout is caught below and leaves alike false, so an origin that is merely slow does
        // not excuse the output's failure.
        co_await withTimeout(std::move(rendering), std::chrono::seconds(20), what);
    } catch (const sheaf::PdfCancelled&) {
        // A cancellation says nothing about the origin. It is passed on instead of being taken for
        // a page that fails differently.
        failure = std::current_exception();
    } catch (const sheaf::PdfError& error) {
        // The whole message must match. Another message means that the output broke in a way the
        // origin did not.
        alike = QString::fromUtf8(error.what()) == why;
    } catch (const TimeoutError&) {
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the document is closed here; the session belongs to the caller, which still has the
    // output open in it.
    co_await PdfOutputFrame::disposeQuietly(doc);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return alike;
}

} // namespace

// Disposals follow no job (sheaf's disposals never do): a cancelled job's
// documents and editors are still closed in the engine.
JobTask<void> PdfOutputFrame::disposeQuietly(std::shared_ptr<sheaf::Pdf> pdf)
{
    try {
        if (pdf) {
            QCoro::Task<void> disposal = pdf->dispose();
            co_await std::move(disposal);
        }
    } catch (...) {
        // clean-up: the operation's own outcome is what the caller hears
    }
}

JobTask<void> PdfOutputFrame::disposeQuietly(std::shared_ptr<sheaf::PdfDoc> doc)
{
    try {
        if (doc) {
            const sheaf::PdfTask<void> disposal = doc->dispose();
            co_await disposal;
        }
    } catch (...) {
        // clean-up: the operation's own outcome is what the caller hears
    }
}

JobTask<void> PdfOutputFrame::disposeQuietly(std::shared_ptr<sheaf::PdfEditor> editor)
{
    try {
        if (editor) {
            const sheaf::PdfTask<void> disposal = editor->dispose();
            co_await disposal;
        }
    } catch (...) {
        // clean-up: the operation's own outcome is what the caller hears
    }
}

// Stays in the output's folder, so that the final rename does not cross file systems. "/a/x.pdf"
// with token "17-1" gives "/a/.x.pdf.17-1.part", and without a token "/a/.x.pdf.part".
QString PdfOutputFrame::stagingFor(const QString& output, const QString& token)
{
    const QFileInfo info(output);
    const QString name = token.isEmpty() ? QStringLiteral(".%1.part").arg(info.fileName())
                                         : QStringLiteral(".%1.%2.part").arg(info.fileName(), token);
    return info.dir().filePath(name);
}

// Joins the clock with the counter, for example "1700000000000000-1" and then "1700000000000000-2"
// within one millisecond. The clock keeps names apart from those of earlier runs, where the
// counter also began at one.
QString PdfOutputFrame::uniqueToken()
{
    return QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch() * 1000).arg(++stagingCounter);
}

// NewOnly makes opening fail when the path exists, so a file is never taken over from another job.
// The QFile closes on return and leaves an empty file. This runs on the calling thread;
// createStaging does the same on a pool thread.
void PdfOutputFrame::createExclusively(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
}

namespace {

// Reports failure as a bool because it runs on a pool thread; the caller looks up the localized
// text after the await.
bool createNew(QString path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

JobTask<void> PdfOutputFrame::createStaging(QString path)
{
    const bool created = co_await QtConcurrent::run(&createNew, path);
    if (!created) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
}

JobTask<std::shared_ptr<sheaf::FileSink>> PdfOutputFrame::openStaging(QString path)
{
    std::shared_ptr<sheaf::FileSink> sink;
    try {
        // Creating and opening are one step here, so unlike with createStaging no second open of
        // the path is needed.
        sink = co_await sheaf::FileSink::createNew(path);
    } catch (const std::runtime_error&) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
    co_return sink;
}

// For staging files from writeFile, where an arbitrary FileWriter wrote the bytes and nothing is
// known about whether they were flushed.
JobTask<QString> PdfOutputFrame::commit(QString staging, QString output)
{
    const auto commitOne = [](QString from, QString to) { return commitDurably(from, to); };
    const bool committed = co_await QtConcurrent::run(commitOne, staging, output);
    if (!committed) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
    co_return output;
}

// For staging files whose sink was closed with close() rather than closeUnsynced(). That is why
// only the rename is left to be made durable here.
JobTask<QString> PdfOutputFrame::commitSynced(QString staging, QString output)
{
    const auto renameOne = [](QString from, QString to) { return renameDurably(from, to); };
    const bool committed = co_await QtConcurrent::run(renameOne, staging, output);
    if (!committed) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
    co_return output;
}

JobTask<void> PdfOutputFrame::verifyPdf(QString file, std::optional<int> expectedPages, QString origin, JobContext job)
{
    co_await checkFile(file, expectedPages, true, origin, job);
}

// Each call creates a new session tied to the job's cancellation. Whoever calls this has to
// dispose of the session.
std::shared_ptr<sheaf::Pdf> PdfOutputFrame::session(const JobContext& job)
{
    return sheaf::Pdf::create(EngineCancelToken::of(job));
}

JobTask<void> PdfOutputFrame::checkFile(QString file, std::optional<int> expectedPages, bool drawLast, QString origin,
                                        JobContext job)
{
    auto pdf = session(job);
    JobTask<void> checking = checkIn(pdf, file, expectedPages, drawLast, origin);
    // The session is disposed of after the check has ended, whether it passed or threw. The
    // lambda's own shared pointer keeps the session alive until then.
    JobTask<void> guarded = finally(std::move(checking), [pdf] { return disposeQuietly(pdf); });
    co_await std::move(guarded);
}

// A quick test that needs no engine. The mark must stand at the very first byte, and a file that
// cannot be opened counts as invalid because its head stays empty.
void PdfOutputFrame::checkPdfHead(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists() || info.size() < 5) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
    QFile f(file);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(5) : QByteArray();
    if (head != "%PDF-") {
        throw unexpected(currentL10n()->coreErrEngineInvalid());
    }
}

// Checks within the session that wrote the file, which spares starting a second one, and leaves
// that session open.
JobTask<void> PdfOutputFrame::verifyPdfIn(std::shared_ptr<sheaf::Pdf> pdf, QString file,
                                          std::optional<int> expectedPages)
{
    co_await checkIn(pdf, file, expectedPages, true);
}

// Goes from cheap to costly: the head, opening, the page count, then drawing the last page. If
// that page fails and an origin is given, the origin's last page is drawn too, and the same
// failure there is accepted.
JobTask<void> PdfOutputFrame::checkIn(std::shared_ptr<sheaf::Pdf> pdf, QString file, std::optional<int> expectedPages,
                                      bool drawLast, QString origin)
{
    checkPdfHead(file);
    const QFileInfo info(file);
    std::shared_ptr<sheaf::PdfDoc> doc;
    std::exception_ptr failure;
    try {
        // The inner try turns engine errors into the app's own. The outer one only holds the
        // result, so that the document can be closed before it is thrown on.
        try {
            const auto source = std::make_shared<sheaf::FileSource>(file, info.size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
            doc = co_await pdf->open(source);
            const int count = doc->pageCount();
            // With 5 pages expected, a file of 4 fails. Without an expected count, one page is
            // enough, but a document with none never passes.
            if (count < 1 || (expectedPages && *expectedPages != count)) {
                throw unexpected(currentL10n()->coreErrEngineInvalid());
            }
            if (drawLast) {
                std::optional<sheaf::RenderedPage> last;
                QString failed; // the words of a failure the origin may share
                try {
                    const sheaf::PdfRenderSize thumbnail{32, 48};
                    auto rendering = renderOne(doc, count - 1, thumbnail);
                    const QString what = QStringLiteral("verify render");
                    last = co_await withTimeout(std::move(rendering), std::chrono::seconds(20), what);
                } catch (const TimeoutError&) {
                    // The origin is not consulted after a timeout: an output that takes over 20
                    // seconds for a thumbnail is refused directly.
                    throw unexpected(currentL10n()->coreErrEngineInvalid());
                } catch (const sheaf::PdfCancelled&) {
                    throw;
                } catch (const sheaf::PdfError& error) {
                    // These failures are not compared with the origin. They go to the outer
                    // handler, which lets budget errors through, tolerates password errors and
                    // turns the others into an invalid file.
                    if (origin.isEmpty() || pdfFailureOf(error) == PdfFailure::overBudget || mentionsPassword(error)) {
                        throw;
                    }
                    // Drawing the origin needs a co_await, which a catch block does not allow, so
                    // the message is kept for after it. Should it be empty, last is unset as well
                    // and the branch below still throws.
                    failed = QString::fromUtf8(error.what());
                }
                if (!failed.isEmpty()) {
                    // Edits carry broken pages over from the source. When the origin fails with
                    // the same words, the damage was there before and the output is accepted.
                    const bool alike = co_await lastPageFailsAlike(pdf, origin, failed);
                    if (!alike) {
                        throw unexpected(currentL10n()->coreErrEngineInvalid());
                    }
                } else if (!last) {
                    throw unexpected(currentL10n()->coreErrEngineInvalid());
                }
            }
        } catch (const sheaf::PdfCancelled&) {
            throw; // the job was cancelled while its output was checked: no fault of the file
        } catch (const sheaf::PdfError& error) {
            // A page over the engine's time or memory budget says so: the
            // file may be sound, it only costs more than a check may.
            if (pdfFailureOf(error) == PdfFailure::overBudget) {
                throw;
            }
            // No password is passed to open above, so an output that needs one cannot be read back
            // here. Such an error is not held against the file, and the checks that would have
            // followed are skipped.
            if (!mentionsPassword(error)) {
                throw unexpected(currentL10n()->coreErrEngineInvalid());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the failure is thrown on, as the caller may delete the file next.
    co_await disposeQuietly(doc);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Gives writeFromIn a session for this one output. With a custom verify, pages is not looked at.
JobTask<QString> PdfOutputFrame::writeFrom(QString output, WriteBody body, std::optional<int> pages, bool sharedOut,
                                           Verify verify, JobContext job)
{
    auto pdf = session(job);
    JobTask<QString> writing = writeFromIn(pdf, output, body, pages, sharedOut, verify);
    JobTask<QString> guarded = finally(std::move(writing), [pdf] { return disposeQuietly(pdf); });
    const QString written = co_await std::move(guarded);
    co_return written;
}

JobTask<QString> PdfOutputFrame::writeFromIn(std::shared_ptr<sheaf::Pdf> pdf, QString output, WriteBody body,
                                             std::optional<int> pages, bool sharedOut, Verify verify)
{
    // Outside the try below, because stageFromIn removes its own files when it fails. From here on
    // the staging file is this function's to commit or delete.
    const QString staging = co_await stageFromIn(pdf, output, body, pages, sharedOut, verify, true);
    std::exception_ptr failure;
    try {
        co_await commitSynced(staging, output);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        deleteQuietlyNow(staging);
        // A shared output may hold a file that was there before this job, so only an output of the
        // job's own is removed.
        if (!sharedOut) {
            deleteQuietlyNow(output);
        }
        std::rethrow_exception(failure);
    }
    co_return output;
}

// Stops before the rename and returns the checked staging file, which the caller must commit or
// delete. Passing synced as false leaves the flush to the caller as well, which suits a batch that
// ends in commitBatch.
JobTask<QString> PdfOutputFrame::stageFromIn(std::shared_ptr<sheaf::Pdf> pdf, QString output, WriteBody body,
                                             std::optional<int> pages, bool sharedOut, Verify verify, bool synced)
{
    // Every staging file carries a token and is created exclusively: jobs run
    // side by side and must never write into each other's files.
    const QString staging = stagingFor(output, uniqueToken());
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        sink = co_await openStaging(staging);
        // The request follows the cancellation of the session's job.
        co_await body(pdf, sink);
        // Closed before the check in both cases, since the check reads the file by its path and
        // must find all bytes there.
        if (synced) {
            co_await sink->close();
        } else {
            co_await sink->closeUnsynced();
        }
        // A custom verify replaces the PDF check completely, which is what makes office files
        // possible as outputs.
        if (verify) {
            co_await verify(staging);
        } else {
            co_await verifyPdfIn(pdf, staging, pages);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The sink is closed before its file is deleted, because some platforms refuse to delete
        // an open file.
        co_await closeQuietly(sink);
        deleteQuietlyNow(staging);
        if (!sharedOut) {
            deleteQuietlyNow(output);
        }
        std::rethrow_exception(failure);
    }
    co_return staging;
}

namespace {

// Stops at the first rename that fails. If the second of three fails, the first output is already
// in place and the third is untouched; nothing is rolled back here.
bool renameAll(QStringList staged, QStringList outputs)
{
    for (qsizetype i = 0; i < staged.size(); ++i) {
        if (!renameFlushed(staged.at(i), outputs.at(i))) {
            return false;
        }
    }
    // One folder sync covers the whole batch, so all outputs must lie in the same folder. An empty
    // batch succeeds without touching the disk.
    return outputs.isEmpty() || syncFolderOf(outputs.last());
}

} // namespace

// staged, outputs and syncs belong together by index. On failure this only throws: deleting
// staging files and outputs already renamed is left to the caller.
JobTask<void> PdfOutputFrame::commitBatch(QStringList staged, QStringList outputs, QList<QFuture<bool>> syncs)
{
    // A missing or surplus sync makes the batch fail, yet the futures that do exist are still
    // awaited below.
    bool synced = syncs.size() == staged.size();
    // Every sync is awaited, also after one failed: none may still hold its
    // file when the caller deletes the batch.
    for (QFuture<bool>& sync : syncs) {
        const bool done = co_await sync;
        synced = done && synced;
    }
    if (synced) {
        // Renaming begins only after every file has been flushed, so no output name can point to
        // bytes that may still be lost.
        synced = co_await QtConcurrent::run(&renameAll, staged, outputs);
    }
    if (!synced) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
}

// Changes a readable copy through an editor and saves the result as output. A failure at any step
// also deletes output, so it must be a new file and never one the user already had.
JobTask<QString> PdfOutputFrame::editFrom(QString readable, QString output, Mutation mutation, std::optional<int> pages,
                                          bool pagesMayChange, std::optional<QString> password, JobContext job)
{
    auto pdf = session(job);
    const QString staging = stagingFor(output, uniqueToken());
    std::shared_ptr<sheaf::PdfEditor> editor;
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        const auto source = std::make_shared<sheaf::FileSource>(readable, QFileInfo(readable).size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
        editor = co_await pdf->edit(source, password);
        // Read before the mutation, as this is the count the result is compared with when the
        // pages must not change.
        const int before = co_await editor->pageCount();
        co_await mutation(editor);
        // The staging file is opened only after the mutation has succeeded, so a failed edit
        // writes nothing to disk.
        sink = co_await openStaging(staging);
        co_await editor->save(sink);
        co_await sink->close();
        // The engine opened the saved bytes again, checked them against the
        // editor's document and drew the last page before the sink got them:
        // what is left is that they reached the file, and the page count.
        checkPdfHead(staging);
        // An explicit count wins, otherwise a mutation that may change pages goes unchecked,
        // otherwise the old count holds. A 10-page document that is only stamped must still have
        // 10 pages afterwards.
        const std::optional<int> expectedPages = pages ? pages : pagesMayChange ? std::nullopt : std::optional<int>(before);
        if (expectedPages) {
            const int after = co_await editor->pageCount();
            if (after != *expectedPages) {
                throw unexpected(currentL10n()->coreErrEngineInvalid());
            }
        }
        co_await commitSynced(staging, output);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeQuietly(sink);
        deleteQuietlyNow(staging);
        deleteQuietlyNow(output);
    }
    // Runs after success and failure alike, with the editor closed before the session it belongs
    // to.
    co_await disposeQuietly(editor);
    co_await disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return output;
}

// For mutations that leave the number of pages alone: editFrom gets neither a count nor leave to
// change it, and so fails if a page is added or lost. No password is passed, as the copy is
// already readable.
JobTask<QString> PdfOutputFrame::editCopy(ReadableCopies* copies, QString input, OutputName output, Mutation mutation,
                                          JobContext job)
{
    const CopyWork work = [mutation, job](QString copy, QString out) {
        return editFrom(copy, out, mutation, std::nullopt, false, std::nullopt, job);
    };
    auto result = co_await editCopy(copies, input, output, work, job);
    co_return result;
}

namespace {

// The output named once the copy is there, then the work on the copy.
JobTask<QString> intoNamedOutput(QString copy, PdfOutputFrame::OutputName output, PdfOutputFrame::CopyWork work)
{
    // Naming comes second on purpose: if the copy cannot be made, no output name has been taken
    // that would need removing.
    const QString out = co_await output();
    auto result = co_await work(copy, out);
    co_return result;
}

} // namespace

JobTask<QString> PdfOutputFrame::editCopy(ReadableCopies* copies, QString input, OutputName output, CopyWork work,
                                          JobContext job)
{
    // This is the namespace's CopyWork with one argument, not the member type of the same name,
    // which also takes the output path. The lambda joins the two.
    const orvel::CopyWork<QString> onCopy = [output, work](QString copy) {
        return intoNamedOutput(std::move(copy), output, work);
    };
    auto result = co_await withReadableCopy(copies, input, onCopy, job);
    co_return result;
}

namespace {

// Writes over the empty file that createStaging has already made, on a pool thread so that large
// data does not block the caller.
JobTask<void> writeDurably(QString staging, QByteArray bytes)
{
    const auto writeOne = [](QString path, QByteArray data) { return writeFileDurably(path, data); };
    const bool written = co_await QtConcurrent::run(writeOne, staging, bytes);
    if (!written) {
        throw unexpected(currentL10n()->coreErrEngineNoFile());
    }
}

} // namespace

JobTask<QString> PdfOutputFrame::writeBytes(QString output, QByteArray bytes, std::optional<int> expectedPages,
                                            JobContext job)
{
    const FileWriter write = [bytes](QString staging) { return writeDurably(std::move(staging), bytes); };
    auto result = co_await writeFile(output, write, expectedPages, job);
    co_return result;
}

// For results written by path instead of through an engine sink. The writer finds an empty file
// already in place and must write into that one. As in editFrom, a failure deletes the output too.
JobTask<QString> PdfOutputFrame::writeFile(QString output, FileWriter write, std::optional<int> expectedPages,
                                           JobContext job)
{
    const QString staging = stagingFor(output, uniqueToken());
    std::exception_ptr failure;
    try {
        co_await createStaging(staging);
        co_await write(staging);
        // Checked by a session of its own, because the writer may have used none or have closed
        // its own already.
        co_await verifyPdf(staging, expectedPages, QString(), job);
        co_await commit(staging, output);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        deleteQuietlyNow(staging);
        deleteQuietlyNow(output);
        std::rethrow_exception(failure);
    }
    co_return output;
}

void PdfOutputFrame::tick(const JobContext& job, const ProgressCallback& onProgress, qint64 done, qint64 total,
                          JobStep step)
{
    // Comes before the callback and does not depend on it: a cancelled job stops here even if
    // nobody listens, and reports no further progress.
    job.checkCancelled();
    if (onProgress) {
        onProgress(JobProgress{done, total, std::nullopt, step});
    }
}

} // namespace orvel
