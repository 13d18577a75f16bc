/*
 * Builds a ZIP archive in three stages: it reserves an output path, adds each source under a
 * unique entry name, then closes the archive on a worker thread. Storage supplies the path and the
 * job supplies cancellation, which is checked before each file and also polled by the writer. Each
 * failure after the writer is created deletes the output before the error reaches the caller.
 */
#include "services/library/zip_service.h"

#include "core/app_exception.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/library_errors.h"
#include "services/library/storage_service.h"
#include "zip/zip_error.h"
#include "zip/zip_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <atomic>
#include <memory>
#include <optional>

namespace orvel {

namespace {

// Carries the result of closing back from the worker as a plain value; error is filled only when
// ok is false.
struct CloseOutcome {
    bool ok = false;
    QString error;
};

// Writes the archive (libzip compresses at close) on a worker thread.
CloseOutcome closeArchive(ZipWriter* archive)
{
    CloseOutcome outcome;
    try {
        archive->close();
        outcome.ok = true;
    } catch (const ZipError& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

// The number goes before the last extension: "scan.pdf" with 2 gives "scan (2).pdf". A dot in
// first place does not count as an extension, so ".notes" gives ".notes (2)".
QString numberedEntry(const QString& name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
    }
    return name + QStringLiteral(" (%1)").arg(n);
}

} // namespace

// Replacing comes before trimming and the final test: "a/b:c" becomes "a_b_c", while a name of
// spaces trims to nothing and becomes "document".
QString ZipService::entryName(const QString& baseName)
{
    QString name = baseName;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':') {
            c = u'_';
        }
    }
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = QStringLiteral("document");
    }
    return name;
}

JobTask<QString> ZipService::zip(QStringList files, QString name, JobContext job)
{
    if (files.isEmpty()) {
        throwLibraryError(LibraryError::noFilesZip);
    }
    const QString fileName = name + QStringLiteral(".zip");
    const NewFileOptions options{true, true, job};
    const QString output = co_await _storage->newFile(fileName, QStringLiteral("Exports"), options);
    std::optional<ZipWriter> archive;
    try {
        archive = ZipWriter::toFile(QFile::encodeName(output).toStdString());
    } catch (const ZipError&) {
        throw FileSystemError(FileSystemErrorKind::general, output, QString::fromLatin1("Cannot create the archive"));
    }
    const std::shared_ptr<const std::atomic_bool> cancelled = job.workerCancelFlag();
    // The lambda holds its own share of the flag, so the flag lives as long as the check does. A
    // null flag means no cancellation.
    archive->setCancelCheck([cancelled] { return cancelled && cancelled->load(); });

    // The first failure, cancellation included, is held here so that the archive is discarded and
    // the output deleted before it is thrown again.
    std::exception_ptr error;
    try {
        QSet<QString> taken;
        for (const QString& file : files) {
            job.checkCancelled();
            const QString base = entryName(QFileInfo(file).fileName());
            QString entry = base;
            // Numbering restarts from base each time, so three files named "a.txt" become "a.txt",
            // "a (2).txt" and "a (3).txt", never "a (2) (3).txt".
            for (int n = 2; taken.contains(entry); ++n) {
                entry = numberedEntry(base, n);
            }
            try {
                archive->addFile(entry.toStdString(), QFile::encodeName(file).toStdString());
            } catch (const ZipError& failure) {
                if (failure.reason() == ZipError::Reason::unreadableSource) {
                    throw FileSystemError(FileSystemErrorKind::pathNotFound, file,
                                          QString::fromLatin1("Cannot read the file"));
                }
                throw FileSystemError(FileSystemErrorKind::general, file, QString::fromUtf8(failure.what()));
            }
            taken.insert(entry);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        archive->discard();
        deleteQuietlyNow(output);
        std::rethrow_exception(error);
    }

    // The worker gets a pointer into this coroutine's frame; awaiting here keeps the archive alive
    // until closing ends.
    const CloseOutcome closed = co_await QtConcurrent::run(closeArchive, &*archive);
    if (!closed.ok) {
        deleteQuietlyNow(output);
        // A cancelled job can also make closing fail, so cancellation is reported ahead of the
        // file error.
        job.checkCancelled();
        throw FileSystemError(FileSystemErrorKind::general, output, closed.error);
    }
    co_return output;
}

} // namespace orvel
