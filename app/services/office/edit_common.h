#pragma once
// The steps every edit session (flow and sheet) takes around its format's own
// reader and writer: running the work in a background worker, reading the
// file to edit within its limit, and replacing a file atomically. Failures
// reach the caller as DocEditException codes, so every editor reports the
// same kinds of failure.
#include "core/app_exception.h"
#include "services/office/doc_edit_exception.h"
#include "services/office/edit_source_stamp.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>

namespace orvel {

namespace editLimits {
inline constexpr qint64 fileBytes = 52428800; // 50 MiB
} // namespace editLimits

namespace detail {

// The worker's side of runInIsolate: the edit errors travel as they are (both
// are QExceptions, which QtConcurrent hands back with their type), anything
// else becomes "corrupt" with its text.
template <typename Fn>
std::invoke_result_t<Fn&> runIsolated(Fn& fn)
{
    try {
        return fn();
    } catch (const DocEditException&) {
        throw;
    } catch (const AppException&) {
        throw;
    } catch (const OrvelError& error) {
        throw DocEditException(DocEditCode::corrupt, error.message());
    } catch (const std::exception& error) {
        throw DocEditException(DocEditCode::corrupt, QString::fromUtf8(error.what()));
    } catch (...) {
        throw DocEditException(DocEditCode::corrupt, QStringLiteral("unknown failure"));
    }
}

// The caller's side: what the worker could not hand back as it is.
[[noreturn]] void rethrowAsEditFailure(std::exception_ptr error);

} // namespace detail

// Runs computation in a background worker and gives back its value. The
// computation must own everything it uses (capture by value) and share
// nothing with the caller. DocEditException and AppException arrive
// unchanged; every other failure arrives as DocEditException "corrupt" whose
// detail is the failure's text.
template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn&>> runInIsolate(Fn computation)
{
    using T = std::invoke_result_t<Fn&>;
    QFuture<T> future = QtConcurrent::run([fn = std::move(computation)]() mutable { return detail::runIsolated(fn); });
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await future;
            co_return;
        } else {
            T result = co_await future; // named: GCC 12 mishandles temporaries in co_await
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    detail::rethrowAsEditFailure(failure);
    throw DocEditException(DocEditCode::corrupt); // not reached
}

// The file's bytes. tooLarge (no detail) above 50 MiB, by its length before
// and by what arrived; a file-system failure (missing, no access) is
// "corrupt" with its text.
QCoro::Task<QByteArray> readEditSource(QString file);
// The same with the file's stamp, for sessions that may save over the file.
QCoro::Task<EditSource> readEditSourceStamped(QString file);

// Writes bytes as target's whole content through the hidden sibling
// "." + name + ".orvel-" + microseconds since 1970 + ".part", flushed and
// renamed over target, on a worker thread. On failure the staging file is
// removed, target is untouched and the failure (FileSystemError) is reported.
// Empty bytes make an empty file.
QCoro::Task<void> writeAtomically(QString target, QByteArray bytes);

// writeAtomically for a session that opened `opened`: when target is that
// file, it must still be as stamped right before it is replaced, else
// DocEditException "changedOnDisk" and nothing is written; the result is then
// the stamp of the file written. For any other target the result is opened.
QCoro::Task<EditSourceStamp> writeOverEditSource(QString target, QByteArray bytes, EditSourceStamp opened);

} // namespace orvel
