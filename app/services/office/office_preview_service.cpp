#include "services/office/office_preview_service.h"

#include "services/office/conversion_bounds.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "services/pdf/pdf_service.h"
#include "services/library/storage_service.h"

#include "sheaf/types/pdf_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <chrono>

namespace orvel {

struct OfficePreviewService::Conversion {
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    qint64 waiters = 1;
    bool done = false;
    std::optional<QString> result;
    std::exception_ptr error;
    QList<std::function<void()>> onDone;
};

std::unique_ptr<OfficePreviewService> OfficePreviewService::forStorage(PdfService* pdf, StorageService* storage)
{
    return std::make_unique<OfficePreviewService>(
        pdf, OfficePreviewCache([storage]() -> QCoro::Task<QString> { return storage->cacheFolder(); }));
}

OfficePreviewService::OfficePreviewService(PdfService* pdf, OfficePreviewCache cache)
    : _state(std::make_shared<State>(State{pdf, std::move(cache), {}, 0, 0, {}}))
{
}

std::optional<OfficePreviewProblem> OfficePreviewService::sniff(const QString& source)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto kind = QFileInfo::exists(source) ? FileSystemErrorKind::accessDenied : FileSystemErrorKind::pathNotFound;
        throw FileSystemError(kind, source, file.errorString());
    }
    const QByteArray head = file.read(8);
    const bool failed = file.error() != QFileDevice::NoError;
    const QString error = file.errorString();
    file.close();
    if (failed) {
        throw FileSystemError(FileSystemErrorKind::general, source, error);
    }
    if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K') {
        return std::nullopt;
    }
    if (head.size() >= 8 && head.startsWith("\xD0\xCF\x11\xE0")) {
        return OfficePreviewProblem::encrypted;
    }
    return OfficePreviewProblem::corrupt;
}

QCoro::Task<std::optional<QString>> OfficePreviewService::cached(QString source)
{
    try {
        std::optional<QString> entry = co_await _state->cache.lookup(source);
        co_return entry;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> OfficePreviewService::invalidate(QString source)
{
    try {
        co_await _state->cache.invalidate(source);
    } catch (...) {
        // best effort: a stale cache entry is only a missed reuse
    }
}

QCoro::Task<QString> OfficePreviewService::pdfFor(QString source, std::shared_ptr<CancelToken> cancel)
{
    const auto hit = co_await cached(source);
    if (hit) {
        co_return *hit;
    }
    if (const auto problem = sniff(source)) {
        throw OfficePreviewException(*problem);
    }
    const QString target = co_await _state->cache.slotFor(source);

    // From here to the registrations nothing waits, so two requests for one
    // target never start two conversions.
    std::shared_ptr<Conversion> conversion;
    auto& conversions = _state->conversions;
    const auto running = conversions.constFind(target);
    if (running == conversions.cend() || (*running)->token->isCancelled()) {
        conversion = std::make_shared<Conversion>();
        conversions.insert(target, conversion);
        ++_state->started;
        unawaited(drive(_state, conversion, source, target), QStringLiteral("office preview"));
    } else {
        conversion = *running;
        ++conversion->waiters;
    }

    // This caller's outcome; the future only says when it is there, so the
    // await never throws (GCC 12 frees the frame's temporaries twice when an
    // await_resume throws).
    struct Outcome {
        bool completed = false;
        std::optional<QString> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto complete = [promise, outcome](std::optional<QString> value, std::exception_ptr error) {
        if (outcome->completed) {
            return;
        }
        outcome->completed = true;
        outcome->value = std::move(value);
        outcome->error = error;
        promise->finish();
    };
    if (cancel) {
        cancel->onCancel([conversion, outcome, complete] {
            if (outcome->completed) {
                return;
            }
            if (--conversion->waiters <= 0) {
                conversion->token->cancel();
            }
            complete(std::nullopt, std::make_exception_ptr(JobCancelled()));
        });
    }
    if (conversion->done) {
        complete(conversion->result, conversion->error);
    } else {
        conversion->onDone.append([conversion, complete] { complete(conversion->result, conversion->error); });
    }
    QFuture<void> future = promise->future();
    co_await future;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    co_return *outcome->value;
}

QCoro::Task<void> OfficePreviewService::checkClaims(QString source)
{
    // The suite lays out every page from A1 to the last cell a sheet claims
    // and every table in a table: a few kilobytes can claim the whole grid
    // and keep it busy for minutes. Read from the package, since the suite
    // converts what the readers refuse.
    QFuture<std::optional<QString>> measuring = QtConcurrent::run([source] { return overConversionBounds(source); });
    const std::optional<QString> over = co_await measuring;
    if (over) {
        throw OfficePreviewException(OfficePreviewProblem::tooLarge, *over);
    }
}

QCoro::Task<void> OfficePreviewService::drive(std::shared_ptr<State> state, std::shared_ptr<Conversion> conversion,
                                              QString source, QString target)
{
    try {
        conversion->result = co_await convert(state, source, target, conversion->token);
    } catch (...) {
        conversion->error = std::current_exception();
    }
    conversion->done = true;
    const auto entry = state->conversions.constFind(target);
    if (entry != state->conversions.cend() && *entry == conversion) {
        state->conversions.erase(entry);
    }
    const auto waiting = std::move(conversion->onDone);
    conversion->onDone.clear();
    for (const auto& notify : waiting) {
        notify();
    }
}

namespace {

// The first parameter keeps the cache alive in the frame until the clean-up ends.
QCoro::Task<void> commitQuietly(std::shared_ptr<void>, OfficePreviewCache* cache, QString entry)
{
    try {
        co_await cache->committed(entry);
    } catch (...) {
        // best effort: an entry left uncommitted is only a missed reuse
    }
}

} // namespace

QCoro::Task<QString> OfficePreviewService::convert(std::shared_ptr<State> state, QString source, QString target,
                                                   std::shared_ptr<CancelToken> token)
{
    // A job of its own: the engine request registers its cancel with this
    // token, and outputs recorded here are dropped with it.
    {
        // Measured once for every caller the conversion serves.
        auto check = checkClaims(source);
        co_await check;
    }
    const JobContext job(std::make_shared<JobState>(token), {});
    const Bounds bounds = state->bounds;
    // Past its time the conversion is cancelled as a leaving caller cancels
    // it (the engine ends the suite), and said to be too large.
    auto outOfTime = std::make_shared<bool>(false);
    QTimer clock;
    clock.setSingleShot(true);
    QObject::connect(&clock, &QTimer::timeout, [token, outOfTime] {
        *outOfTime = true;
        token->cancel();
    });
    clock.start(std::chrono::seconds(bounds.seconds));
    std::exception_ptr failure;
    QString result;
    int pages = 0;
    try {
        ++state->suiteRuns;
        JobTask<QString> converting = state->pdf->officeToPdfAt(source, target, job);
        result = co_await std::move(converting);
        JobTask<PdfInspection> inspecting = state->pdf->inspect(result, job);
        const PdfInspection facts = co_await std::move(inspecting);
        pages = facts.pageCount;
    } catch (...) {
        failure = std::current_exception();
    }
    clock.stop();
    if (!failure && pages > bounds.pages) {
        QFile::remove(result);
        throw OfficePreviewException(
            OfficePreviewProblem::tooLarge,
            QStringLiteral("the conversion made %1 pages, more than the %2 a preview shows").arg(pages).arg(bounds.pages));
    }
    if (failure && *outOfTime) {
        throw OfficePreviewException(
            OfficePreviewProblem::tooLarge,
            QStringLiteral("the conversion took longer than the %1 seconds a preview may take").arg(bounds.seconds));
    }
    if (!failure) {
        unawaited(commitQuietly(state, &state->cache, result), QStringLiteral("office preview cache"));
        co_return result;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const JobCancelled&) {
        throw;
    } catch (const sheaf::PdfCancelled&) {
        throw JobCancelled();
    } catch (const OfficePreviewException&) {
        throw;
    } catch (...) {
        if (token->isCancelled()) {
            throw JobCancelled();
        }
        throw OfficePreviewException(OfficePreviewProblem::failed, std::current_exception());
    }
}

} // namespace orvel
