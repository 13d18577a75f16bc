#include "services/library/zip_service.h"

#include "core/app_exception.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/library_errors.h"
#include "services/library/storage_service.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <zip.h>

#include <atomic>
#include <memory>

namespace orvel {

namespace {

struct CloseOutcome {
    bool ok = false;
    QString error;
};

int cancelRequested(zip_t*, void* state)
{
    return static_cast<std::atomic<bool>*>(state)->load() ? 1 : 0;
}

// Writes the archive (libzip compresses at close) on a worker thread.
CloseOutcome closeArchive(zip_t* archive)
{
    CloseOutcome outcome;
    if (zip_close(archive) == 0) {
        outcome.ok = true;
        return outcome;
    }
    outcome.error = QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
    zip_discard(archive);
    return outcome;
}

QString numberedEntry(const QString& name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) {
        return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
    }
    return name + QStringLiteral(" (%1)").arg(n);
}

} // namespace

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

JobTask<QString> ZipService::zip(QStringList files, QString name)
{
    if (files.isEmpty()) {
        throwLibraryError(LibraryError::noFilesZip);
    }
    const QString output = co_await _storage->newFile(name + QStringLiteral(".zip"), QStringLiteral("Exports"));
    int errorCode = 0;
    zip_t* archive = zip_open(QFile::encodeName(output).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive) {
        throw FileSystemError(FileSystemErrorKind::general, output, QString::fromLatin1("Cannot create the archive"));
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (auto token = currentCancelToken()) {
        token->onCancel([cancelled] { cancelled->store(true); });
    }
    zip_register_cancel_callback_with_state(archive, cancelRequested, nullptr, cancelled.get());

    std::exception_ptr error;
    try {
        QSet<QString> taken;
        for (const QString& file : files) {
            checkJobCancelled();
            const QString base = entryName(QFileInfo(file).fileName());
            QString entry = base;
            for (int n = 2; taken.contains(entry); ++n) {
                entry = numberedEntry(base, n);
            }
            zip_source_t* source = zip_source_file_create(QFile::encodeName(file).constData(), 0, -1, nullptr);
            if (!source) {
                throw FileSystemError(FileSystemErrorKind::pathNotFound, file, QString::fromLatin1("Cannot read the file"));
            }
            if (zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
                zip_source_free(source);
                throw FileSystemError(FileSystemErrorKind::general, file,
                                      QString::fromUtf8(zip_error_strerror(zip_get_error(archive))));
            }
            taken.insert(entry);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        zip_discard(archive);
        deleteQuietlyNow(output);
        std::rethrow_exception(error);
    }

    const CloseOutcome closed = co_await QtConcurrent::run(closeArchive, archive);
    if (!closed.ok) {
        deleteQuietlyNow(output);
        checkJobCancelled();
        throw FileSystemError(FileSystemErrorKind::general, output, closed.error);
    }
    co_return output;
}

} // namespace orvel
