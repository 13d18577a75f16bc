/*
 * Makes the file an operation reads in place of its input: decrypts it if the job has a password
 * for it, tries to mend its page tree, and remembers the outcome by input path when there is a
 * CopyScope. A path equal to the input means that no copy was needed, and this comparison is what
 * keeps the user's own file from being deleted with the copies.
 */
#include "services/pdf/readable_copies.h"

#include "core/run_on_worker.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf_writers/pdf_page_tree.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFileInfo>

namespace orvel {

namespace {

bool repairInWorker(QString source, QString target) { return PdfPageTree::inlineKids(source, target); }

// input without its encryption, opened with password, written to target.
// Fails as the engine does, for a wrong password among others.
JobTask<void> writeDecrypted(QString input, QString password, QString target, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        // Named before the await: GCC 12 frees a co_await's temporaries twice on a throw.
        const auto source = std::make_shared<sheaf::FileSource>(input, QFileInfo(input).size());
        sink = co_await sheaf::FileSink::create(target);
        co_await sheaf::PdfSugar::decrypt(pdf, source, sink, password);
        co_await sink->close();
    } catch (...) {
        // A catch block cannot co_await, so the exception is kept and rethrown after the session
        // has been disposed.
        failure = std::current_exception();
    }
    if (failure && sink) {
        // The sink is closed before its file is deleted, as some systems refuse to delete an open
        // file.
        sink->closeNow();
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        deleteQuietlyNow(target);
        std::rethrow_exception(failure);
    }
}

} // namespace

ReadableCopies::ReadableCopies(StorageService* storage) : _storage(storage) {}

void ReadableCopies::discardRepairedCopies(const CopyScope& scope)
{
    for (auto it = scope.readable.cbegin(); it != scope.readable.cend(); ++it) {
        if (it.value() != it.key()) {
            deleteQuietlyNow(it.value());
        }
    }
}

void ReadableCopies::endScope(const CopyScopePtr& outer, const CopyScopePtr& scope)
{
    // Only the operation that made the scope ends it; an inner one leaves the copies to the steps
    // still to come.
    if (!outer && scope) {
        discardRepairedCopies(*scope);
    }
}

JobTask<QString> ReadableCopies::repairedCopy(QString input, JobContext job)
{
    // A file the user gave the password for is read from a copy without its
    // encryption, made here and deleted with the other copies.
    QString source = input;
    if (const std::optional<QString> password = job.passwordFor(input)) {
        source = _storage->scratchPath();
        co_await writeDecrypted(input, *password, source, job);
    }
    const QString scratch = _storage->scratchPath();
    bool repaired = false;
    // A failed repair is not fatal: repaired stays false and the unmended source is read instead.
    try {
        QCoro::Task<bool> repairing = runOnWorker(nullptr, &repairInWorker, source, scratch);
        repaired = co_await std::move(repairing);
    } catch (const std::exception& error) {
        qDebug().noquote() << "Could not repair the page tree: " + QString::fromUtf8(error.what());
    }
    if (repaired) {
        // The decrypted copy has served its purpose once a mended one exists; the input itself
        // must stay.
        if (source != input) {
            deleteQuietlyNow(source);
        }
        co_return scratch;
    }
    // A repair that failed or was not needed may still have left a file here.
    deleteQuietlyNow(scratch);
    co_return source;
}

JobTask<QString> ReadableCopies::readable(CopyScopePtr scope, QString input, JobContext job)
{
    if (!scope) {
        auto result = co_await repairedCopy(input, job);
        co_return result;
    }
    if (const auto found = scope->readable.constFind(input); found != scope->readable.cend()) {
        co_return found.value();
    }
    const QString copy = co_await repairedCopy(input, job);
    // Stored only after success, so a failed attempt is tried afresh on the next call.
    scope->readable.insert(input, copy);
    co_return copy;
}

} // namespace orvel
