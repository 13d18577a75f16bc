/*
 * Adds up the sizes of a job's new input files, notes whether one is over a limit, and puts up to
 * two questions: low space first, then very large input. A gate binds check to one set of accepted
 * files and one token. Every answer but proceed ends the check with JobCancelled. The gate holds a
 * plain pointer to its Preflight, which must outlive it.
 */
#include "services/jobs/preflight.h"

#include <QFileInfo>

#include <cmath>

namespace orvel {

QString toString(PreflightKind kind)
{
    return kind == PreflightKind::veryLarge ? QStringLiteral("PreflightKind.veryLarge")
                                            : QStringLiteral("PreflightKind.lowSpace");
}

QString toString(PreflightAnswer answer)
{
    switch (answer) {
    case PreflightAnswer::proceed: return QStringLiteral("PreflightAnswer.proceed");
    case PreflightAnswer::cancel: return QStringLiteral("PreflightAnswer.cancel");
    case PreflightAnswer::clearTemp: return QStringLiteral("PreflightAnswer.clearTemp");
    }
    return {};
}

Preflight::Preflight(FreeBytes freeBytes) : _freeBytes(std::move(freeBytes)) {}

PreflightGate Preflight::gate(std::shared_ptr<CancelToken> token)
{
    // Shared by all calls of this gate, so a file that passed once is not asked about again in
    // later steps of the job.
    auto accepted = std::make_shared<QSet<QString>>();
    return [this, accepted, token](QStringList files, CountQuery pageCount, CountQuery pixelCount) {
        return check(std::move(files), accepted, std::move(pageCount), std::move(pixelCount), token);
    };
}

JobTask<void> Preflight::check(QStringList files, std::shared_ptr<QSet<QString>> accepted, CountQuery pageCount,
                               CountQuery pixelCount, std::shared_ptr<CancelToken> token)
{
    QStringList selected;
    for (const QString& f : files) {
        if (!accepted->contains(f) && !selected.contains(f)) {
            selected.append(f);
        }
    }
    if (selected.isEmpty()) {
        co_return;
    }
    if (token && token->isCancelled()) {
        throw JobCancelled();
    }

    qint64 total = 0;
    bool veryLarge = false;
    for (const QString& f : selected) {
        const QFileInfo info(f);
        if (!info.exists()) {
            continue;
        }
        const qint64 size = info.size();
        total += size;
        veryLarge = veryLarge || size > maxFileBytes;
        // Once one file is over a limit the counts are skipped for the rest, since the answer is
        // settled; sizes are still added up for the space check.
        if (!veryLarge && pageCount) {
            const auto pages = co_await pageCount(f);
            veryLarge = pages.value_or(0) > maxPages;
        }
        if (!veryLarge && pixelCount) {
            const auto pixels = co_await pixelCount(f);
            veryLarge = pixels.value_or(0) > maxPixels;
        }
    }

    if (ask) {
        // Two and a half times the input, rounded up: 1001 bytes need 2502.5, so 2503. With no
        // known free space the question is left out.
        const auto needed = qint64(std::ceil(2.5 * double(total)));
        std::optional<qint64> free;
        if (_freeBytes) {
            free = co_await _freeBytes();
        }
        if (free && *free < needed) {
            // The copy keeps the callable alive in this coroutine while its question is open, even
            // if ask is replaced or cleared meanwhile; hence also the second test of ask below.
            const Ask question = ask;
            const PreflightProblem problem{PreflightKind::lowSpace, needed, *free};
            const PreflightAnswer answer = co_await question(problem);
            if (answer != PreflightAnswer::proceed) {
                throw JobCancelled();
            }
        }
        if (veryLarge && ask) {
            const Ask question = ask;
            const PreflightProblem problem{PreflightKind::veryLarge, 0, 0};
            const PreflightAnswer answer = co_await question(problem);
            if (answer != PreflightAnswer::proceed) {
                throw JobCancelled();
            }
        }
    }
    // Reached only when nothing threw, so a cancelled check leaves its files unaccepted.
    for (const QString& f : selected) {
        accepted->insert(f);
    }
}

} // namespace orvel
