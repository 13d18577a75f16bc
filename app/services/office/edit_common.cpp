/*
 * Reads a file to edit together with a stamp of its content, and writes new content back through a
 * staging file. The blocking work runs in plain worker functions, and the coroutines await them
 * and turn their outcome into exceptions. A session keeps the stamp it got from reading and hands
 * it back when saving, which is how a change made on disk in between is noticed. Each save over
 * the opened file yields a new stamp, which the next save has to use.
 */
#include "services/office/edit_common.h"

#include "core/staging_file.h"
#include "services/io/file_write.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUnhandledException>


namespace orvel {

namespace detail {

void rethrowAsEditFailure(std::exception_ptr error)
{
    try {
        // Rethrowing is the only way to learn the type behind an exception_ptr. The handlers run
        // from specific to general: QUnhandledException is itself a std::exception, so placed
        // after that one its wrapped cause would never be unpacked.
        std::rethrow_exception(error);
    } catch (const DocEditException&) {
        throw;
    } catch (const AppException&) {
        throw;
    } catch (const QUnhandledException& unhandled) {
        // What the worker could not hand back with its own type.
        QString text = QStringLiteral("unhandled failure in the worker");
        if (unhandled.exception()) {
            try {
                std::rethrow_exception(unhandled.exception());
            } catch (const std::exception& inner) {
                text = QString::fromUtf8(inner.what());
            } catch (...) {
                // a cause without a text keeps the generic one
            }
        }
        throw DocEditException(DocEditCode::corrupt, text);
    } catch (const std::exception& other) {
        throw DocEditException(DocEditCode::corrupt, QString::fromUtf8(other.what()));
    } catch (...) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("unknown failure"));
    }
}

} // namespace detail

namespace {

[[noreturn]] void failRead(const QString& path, const QString& text)
{
    throw DocEditException(DocEditCode::corrupt, QStringLiteral("%1: %2").arg(path, text));
}

EditSource readOnWorker(QString path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        failRead(path, QStringLiteral("No such file or directory"));
    }
    // Refuses by length first, so that an oversized file is never loaded. A file of exactly
    // 52428800 bytes still passes.
    if (info.size() > editLimits::fileBytes) {
        throw DocEditException(DocEditCode::tooLarge);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failRead(path, file.errorString());
    }
    // Asks for one byte more than allowed: a result of 52428801 bytes shows that the file is over
    // the limit, while memory use stays bounded however far it has grown.
    QByteArray bytes = file.read(editLimits::fileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        failRead(path, file.errorString());
    }
    if (bytes.size() > editLimits::fileBytes) { // grew after its length was asked
        throw DocEditException(DocEditCode::tooLarge);
    }
    // The stamp is made from the very bytes returned, and before they are moved into the result.
    EditSourceStamp stamp = EditSourceStamp::of(path, bytes);
    return EditSource{std::move(bytes), std::move(stamp)};
}

// Failures travel back as plain values; write() turns them into exceptions on the awaiting side.
struct WriteOutcome {
    QString error;            // empty on success
    bool changedOnDisk = false;
    EditSourceStamp written;
};

WriteOutcome writeOnWorker(QString target, QByteArray bytes, std::optional<EditSourceStamp> mustMatch)
{
    WriteOutcome outcome;
    const QString staging = uniqueStagingPath(target);
    if (!writeNewFileDurably(staging, bytes, &outcome.error)) {
        return outcome; // what stands at that name, if anything, is not ours
    }
    // Checked last, right before the rename, to leave the smallest window.
    if (mustMatch && !mustMatch->matchesDisk()) {
        // The new content is already complete in the staging file here, so giving up costs only
        // that file and target keeps what the other program wrote.
        deleteQuietlyNow(staging);
        outcome.changedOnDisk = true;
        return outcome;
    }
    if (!commitDurably(staging, target, &outcome.error)) {
        deleteQuietlyNow(staging);
        return outcome;
    }
    // Taken after the rename, so it describes the file now standing at target.
    outcome.written = EditSourceStamp::of(target, bytes);
    return outcome;
}

QCoro::Task<WriteOutcome> write(QString target, QByteArray bytes, std::optional<EditSourceStamp> mustMatch)
{
    // Awaited tasks and futures are named throughout: GCC 12 destroys a
    // coroutine's locals twice when a temporary's co_await throws.
    QFuture<WriteOutcome> future = QtConcurrent::run(writeOnWorker, target, bytes, mustMatch);
    WriteOutcome outcome = co_await future;
    // This case leaves error empty, so without its own test it would pass for a successful write.
    if (outcome.changedOnDisk) {
        throw DocEditException(DocEditCode::changedOnDisk, target);
    }
    if (!outcome.error.isEmpty()) {
        throw FileSystemError(FileSystemErrorKind::general, target, outcome.error);
    }
    co_return outcome;
}

} // namespace

QCoro::Task<EditSource> readEditSourceStamped(QString file)
{
    QFuture<EditSource> future = QtConcurrent::run(readOnWorker, file);
    EditSource source = co_await future;
    co_return source;
}

QCoro::Task<QByteArray> readEditSource(QString file)
{
    auto reading = readEditSourceStamped(std::move(file)); // named: see write()
    EditSource source = co_await std::move(reading);
    co_return std::move(source.bytes);
}

QCoro::Task<void> writeAtomically(QString target, QByteArray bytes)
{
    // Without a stamp to match, target is replaced whatever it holds by now.
    auto writing = write(std::move(target), std::move(bytes), std::nullopt);
    co_await std::move(writing);
}

QCoro::Task<EditSourceStamp> writeOverEditSource(QString target, QByteArray bytes, EditSourceStamp opened)
{
    // Has to be settled before target is moved into write(). Saving under another name skips the
    // disk check and returns the old stamp, which still describes the opened file.
    const bool over = opened.names(target);
    auto writing = write(std::move(target), std::move(bytes), over ? std::optional(opened) : std::nullopt);
    WriteOutcome outcome = co_await std::move(writing);
    co_return over ? outcome.written : opened;
}

} // namespace orvel
