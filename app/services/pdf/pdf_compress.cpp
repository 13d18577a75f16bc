// Compression: image reduction through the engine at one quality, or down a
// ladder of qualities toward a target size; every result is checked against
// the input's sampled look and retried once with the safe policy.
#include "services/pdf/pdf_compress.h"

#include "core/app_exception.h"
#include "core/async_finally.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/latch.h"
#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"
#include "services/pdf/content_sample.h"
#include "services/pdf/single_pdf_requests.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace orvel {

namespace {

struct CompressResult {
    bool fellBack = false;
    qint64 size = 0;
    QStringList warnings;
};

// An output as written: its size and the codes of what its save reported.
struct Written {
    qint64 size = 0;
    QStringList warnings;
};

// The input's look, measured on a lane of its own while the first
// compression runs; the check of an output waits for it. The document it
// opens also gives the page count the checks expect, so the input is opened
// once for both.
class PendingSample {
public:
    static std::shared_ptr<PendingSample> start(QString file, JobContext job)
    {
        auto pending = std::make_shared<PendingSample>();
        unawaited(measure(pending, std::move(file), std::move(job)), QStringLiteral("input sample"));
        return pending;
    }

    // The input's page count, or the failure of its open (what an
    // inspection of the input would have failed with).
    JobTask<int> pageCount()
    {
        co_await _opened.wait();
        if (_openFailure) {
            std::rethrow_exception(_openFailure);
        }
        co_return _pages;
    }

    // The sample, or the measurement's failure (a cancellation, or the
    // open's failure).
    JobTask<std::shared_ptr<const ContentSample>> get()
    {
        co_await _ready.wait();
        if (_failure) {
            std::rethrow_exception(_failure);
        }
        const std::shared_ptr<const ContentSample> sample = _sample;
        co_return sample;
    }

    // Waits for the measurement to end, so that it never outlives the
    // readable copy it reads.
    JobTask<void> settle() { co_await _ready.wait(); }

private:
    static JobTask<void> measure(std::shared_ptr<PendingSample> self, QString file, JobContext job)
    {
        auto pdf = PdfOutputFrame::session(job);
        std::shared_ptr<sheaf::PdfDoc> doc;
        try {
            const auto source = std::make_shared<sheaf::FileSource>(
                file, QFileInfo(file).size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
            doc = co_await pdf->open(source);
            self->_pages = doc->pageCount();
        } catch (...) {
            self->_openFailure = std::current_exception();
        }
        self->_opened.release();
        if (!doc) {
            co_await PdfOutputFrame::disposeQuietly(pdf);
            self->_failure = self->_openFailure;
            self->_ready.release();
            co_return;
        }
        try {
            const ContentSample::Opened opened{pdf, doc};
            JobTask<ContentSample> measuring = ContentSample::of(file, self->_pages, opened, job);
            const ContentSample measured = co_await std::move(measuring);
            self->_sample = std::make_shared<const ContentSample>(measured);
        } catch (...) {
            self->_failure = std::current_exception();
        }
        self->_ready.release();
    }

    Latch _opened;
    int _pages = 0;
    std::exception_ptr _openFailure;
    Latch _ready;
    std::shared_ptr<const ContentSample> _sample;
    std::exception_ptr _failure;
};

using SamplePtr = std::shared_ptr<PendingSample>;

// Files this large are sampled before they are compressed, not beside it:
// the sample's page renders would add to the compression's own memory.
constexpr qint64 sampleBesideLimit = 64LL * 1024 * 1024;

JobTask<SamplePtr> startSample(QString file, JobContext job)
{
    SamplePtr sample = PendingSample::start(file, job);
    if (QFileInfo(file).size() >= sampleBesideLimit) {
        co_await sample->settle();
    }
    co_return sample;
}

// The comparison of an output with the input's sample, on a bridge of its
// own beside the output's own check.
class PendingCheck {
public:
    static std::shared_ptr<PendingCheck> start(SamplePtr sample, QString staging, JobContext job)
    {
        auto pending = std::make_shared<PendingCheck>();
        unawaited(compare(pending, std::move(sample), std::move(staging), std::move(job)),
                  QStringLiteral("output check"));
        return pending;
    }

    // Waits for the comparison to end, so that it never outlives the file.
    JobTask<void> settle() { co_await _ready.wait(); }

    // After settle: the comparison's failure, if any.
    std::exception_ptr failure() const { return _failure; }

private:
    static JobTask<void> compare(std::shared_ptr<PendingCheck> self, SamplePtr pending, QString staging, JobContext job)
    {
        try {
            const std::shared_ptr<const ContentSample> sample = co_await pending->get();
            // Below the limit the pages draw in two halves at once as well.
            JobTask<void> checking = sample->check(staging, 2, std::nullopt, job);
            co_await std::move(checking);
        } catch (...) {
            self->_failure = std::current_exception();
        }
        self->_ready.release();
    }

    Latch _ready;
    std::exception_ptr _failure;
};

// True when the sample measured the last page: the sample check of an
// output then draws it, larger than the file's own check would.
bool samplesLastPage(const std::shared_ptr<const ContentSample>& sample, int pages)
{
    if (!sample || sample->unusable) {
        return false;
    }
    for (const auto& [index, stat] : sample->stats) {
        if (index == pages - 1) {
            return true;
        }
    }
    return false;
}

// The page count must not change, and the pages must still look the same. A
// last page that fails to draw as the input's own does (an image MuPDF never
// decodes, which the reduction keeps) is no fault of the compression. A
// failure of the file's own check (verifyPdf) wins over the sample's.
//
// When the sample measured the last page, its check opens the file, counts
// its pages and draws the last one as the file's own check would: that
// check then runs only when the sample's fails, so that its failure still
// wins. Otherwise the two run at once, except on files large enough that
// their page renders would add up.
JobTask<void> verifyCompressed(QString staging, QString readable, SamplePtr pending, JobContext job)
{
    const int pages = co_await pending->pageCount();
    const bool large = QFileInfo(readable).size() >= sampleBesideLimit;
    std::shared_ptr<const ContentSample> measured;
    try {
        measured = co_await pending->get();
    } catch (...) {
        // The sample check below fails with it.
    }
    if (samplesLastPage(measured, pages)) {
        PdfOutputFrame::checkPdfHead(staging);
        std::exception_ptr mismatch;
        try {
            // Below the limit the pages draw in two halves at once.
            JobTask<void> checking = measured->check(staging, large ? 1 : 2, pages, job);
            co_await std::move(checking);
        } catch (...) {
            mismatch = std::current_exception();
        }
        if (mismatch) {
            co_await PdfOutputFrame::verifyPdf(staging, pages, readable, job);
            std::rethrow_exception(mismatch);
        }
        co_return;
    }
    if (large) {
        co_await PdfOutputFrame::verifyPdf(staging, pages, readable, job);
        const std::shared_ptr<const ContentSample> sample = co_await pending->get();
        JobTask<void> checking = sample->check(staging, 1, std::nullopt, job);
        co_await std::move(checking);
        co_return;
    }
    const std::shared_ptr<PendingCheck> check = PendingCheck::start(pending, staging, job);
    // The file's own check wins; the comparison never outlives the file.
    JobTask<void> verifying = PdfOutputFrame::verifyPdf(staging, pages, readable, job);
    JobTask<void> settled = finally(std::move(verifying), [check] { return check->settle(); });
    co_await std::move(settled);
    if (const std::exception_ptr mismatch = check->failure()) {
        std::rethrow_exception(mismatch);
    }
}

// The staging file's flush to the device, started before its checks so the
// two waits overlap; the commit waits for it.
struct StagingSync {
    std::optional<QFuture<bool>> flushed;
};

// The checks of the output while its staging file is flushed to the device.
// On a failure the flush is waited for too: the staging file goes next.
JobTask<void> verifyWhileFlushing(QString staging, QString readable, SamplePtr sample,
                                  std::shared_ptr<StagingSync> sync, JobContext job)
{
    sync->flushed = startSyncFile(staging);
    std::exception_ptr failure;
    try {
        co_await verifyCompressed(staging, readable, sample, job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await QFuture<bool>(*sync->flushed);
        std::rethrow_exception(failure);
    }
}

JobTask<Written> compressWith(QString readable, QString output, sheaf::PdfImagePolicy policy, SamplePtr sample,
                              JobContext job)
{
    auto reported = std::make_shared<QStringList>();
    const PdfOutputFrame::WriteBody body = [readable, policy, reported](std::shared_ptr<sheaf::Pdf> pdf,
                                                                        sheaf::DataSinkPtr sink) {
        auto source = std::make_shared<sheaf::FileSource>(readable, QFileInfo(readable).size());
        sheaf::WarningsCallback collect = [reported](const QList<sheaf::PdfConversionWarning>& warnings) {
            for (const sheaf::PdfConversionWarning& warning : warnings) {
                if (!reported->contains(warning.code)) {
                    reported->append(warning.code);
                }
            }
        };
        return sheaf::PdfSugar::compress(std::move(pdf), std::move(source), std::move(sink), policy,
                                         std::move(collect));
    };
    const auto sync = std::make_shared<StagingSync>();
    const PdfOutputFrame::Verify verify = [readable, sample, sync, job](QString staging) {
        return verifyWhileFlushing(std::move(staging), readable, sample, sync, job);
    };
    // The engine's compression follows the job's cancellation through its session.
    auto pdf = PdfOutputFrame::session(job);
    QString staging;
    std::exception_ptr failure;
    try {
        // Staged unflushed: the flush runs beside the checks (see verify).
        staging = co_await PdfOutputFrame::stageFromIn(pdf, output, body, std::nullopt, false, verify, false);
        QStringList staged;
        staged.append(staging);
        QStringList outputs;
        outputs.append(output);
        QList<QFuture<bool>> flushes;
        flushes.append(*sync->flushed);
        co_await PdfOutputFrame::commitBatch(staged, outputs, flushes);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        if (!staging.isEmpty()) {
            deleteQuietlyNow(staging);
            deleteQuietlyNow(output);
        }
        std::rethrow_exception(failure);
    }
    co_return Written{QFileInfo(output).size(), *reported};
}

JobTask<CompressResult> compressInto(QString readable, QString output, int quality, SamplePtr sample, JobContext job)
{
    QString rejection;
    try {
        const Written written = co_await compressWith(readable, output, compressionPolicy(quality), sample, job);
        co_return CompressResult{false, written.size, written.warnings};
    } catch (const ContentMismatch& mismatch) {
        rejection = mismatch.text();
    }
    qDebug().noquote() << QStringLiteral("Compress at quality %1 rejected, retrying safely: %2").arg(quality).arg(rejection);
    try {
        const Written written = co_await compressWith(readable, output, safeCompressionPolicy(), sample, job);
        co_return CompressResult{true, written.size, written.warnings};
    } catch (const ContentMismatch& mismatch) {
        rejection = mismatch.text();
    }
    qDebug().noquote() << "Safe compress rejected too: " + rejection;
    throw AppException(currentL10n()->coreErrCompressUnsafe(), false);
}

} // namespace

sheaf::PdfImagePolicy compressionPolicy(int quality)
{
    const int q = CompressPdfRequest::clampedQuality(quality);
    const double r = q < 40 ? 96 : q <= 50 ? 110 : q <= 70 ? 120 : q <= 85 ? 150 : 200;
    sheaf::PdfImagePolicy policy;
    policy.colorPpi = r;
    policy.grayPpi = r;
    policy.monoPpi = 4 * r;
    policy.downsampleThreshold = 1.5;
    policy.jpegQuality = q;
    policy.allowLossy = true;
    policy.convertCmykToRgb = false;
    policy.minPixels = 16;
    policy.minSavings = 0;
    policy.chroma = sheaf::PdfChromaSubsampling::full;
    policy.recompressJpeg = true;
    return policy;
}

sheaf::PdfImagePolicy safeCompressionPolicy()
{
    sheaf::PdfImagePolicy policy;
    policy.downsampleThreshold = 1.5;
    policy.jpegQuality = 75;
    policy.allowLossy = false;
    policy.convertCmykToRgb = false;
    policy.minPixels = 32;
    policy.minSavings = 0;
    policy.chroma = sheaf::PdfChromaSubsampling::automatic;
    policy.recompressJpeg = false;
    return policy;
}

JobTask<PdfCompress::Compressed> PdfCompress::compressIn(CopyScopePtr scope, QString input, int quality, JobContext job)
{
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const QString out = co_await _context->output(input, QStringLiteral("compressed"), job);
    // The sample's open of the copy is the inspection: the checks take the
    // page count from it, and a copy that does not open fails the
    // compression's own open in the same words.
    const SamplePtr sample = co_await startSample(copy, job);
    // A failure or a cancel while sampling: the reserved name goes too.
    const auto dropOutput = onFailure([out] { deleteQuietlyNow(out); });
    JobTask<CompressResult> compressing = compressInto(copy, out, quality, sample, job);
    JobTask<CompressResult> settled = finally(std::move(compressing), [sample] { return sample->settle(); });
    const CompressResult result = co_await std::move(settled);
    co_return Compressed{out, result.fellBack, result.size, result.warnings};
}

JobTask<SizeChange> PdfCompress::compress(QString input, int quality, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const qint64 size = QFileInfo(input).size();
    const CopyScopePtr scope = ReadableCopies::scopeFor(nullptr);
    Compressed done;
    {
        const auto ended = onScopeExit([scope] { ReadableCopies::endScope(nullptr, scope); });
        JobTask<Compressed> compressing = compressIn(scope, input, CompressPdfRequest::clampedQuality(quality), job);
        done = co_await std::move(compressing);
    }
    if (done.size >= size) {
        deleteQuietlyNow(done.file);
        throw AppException(
            done.fellBack ? currentL10n()->coreErrCompressUnsafe() : currentL10n()->coreErrCannotShrink(), false);
    }
    co_return SizeChange{done.file, size, done.size, true, false, done.warnings};
}

JobTask<SizeChange> PdfCompress::compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                                  ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    if (targetBytes < CompressPdfRequest::minimumTargetBytes) {
        throw AppException(currentL10n()->coreErrTargetMin20(), false);
    }
    if (targetBytes >= QFileInfo(input).size()) {
        throw AppException(currentL10n()->coreErrAlreadySmaller(), false);
    }
    const CopyScopePtr scope = ReadableCopies::scopeFor(nullptr);
    const auto ended = onScopeExit([scope] { ReadableCopies::endScope(nullptr, scope); });
    JobTask<QString> reading = _context->copies()->readable(scope, input, job);
    const QString copy = co_await std::move(reading);
    JobTask<SizeChange> compressing = compressToTargetFrom(input, copy, targetBytes, allowBelowFloor, onProgress, job);
    const SizeChange change = co_await std::move(compressing);
    co_return change;
}

JobTask<SizeChange> PdfCompress::compressToTargetFrom(QString input, QString readable, qint64 targetBytes,
                                                      bool allowBelowFloor, ProgressCallback onProgress, JobContext job)
{
    const qint64 size = QFileInfo(input).size();
    QList<int> ladder{85, 70, 55, 40};
    if (allowBelowFloor) {
        ladder << 35 << 30;
    }
    const qint64 length = ladder.size();
    std::optional<QString> best;
    qint64 bestSize = size;
    QStringList bestWarnings;
    bool lastFellBack = false;
    SamplePtr sample;
    std::exception_ptr failure;
    std::optional<SizeChange> change;
    try {
        PdfOutputFrame::tick(job, onProgress, 0, length, JobStep::pass);
        sample = co_await startSample(readable, job);
        QDir().mkpath(_context->storage()->tempFolder());
        for (int i = 0; i < ladder.size(); ++i) {
            const int q = ladder.at(i);
            // Each attempt has its own exclusively created name: ladders of
            // concurrent jobs share the temporary folder.
            const QString name = QStringLiteral("compress-%1-%2.pdf").arg(q).arg(PdfOutputFrame::uniqueToken());
            const QString attempt = QDir(_context->storage()->tempFolder()).filePath(name);
            PdfOutputFrame::createExclusively(attempt);
            CompressResult result;
            try {
                result = co_await compressInto(readable, attempt, q, sample, job);
            } catch (...) {
                deleteQuietlyNow(attempt);
                throw;
            }
            lastFellBack = result.fellBack;
            if (result.size >= bestSize) {
                deleteQuietlyNow(attempt);
            } else {
                if (best) {
                    deleteQuietlyNow(*best);
                }
                best = attempt;
                bestSize = result.size;
                bestWarnings = result.warnings;
            }
            job.checkCancelled();
            if (onProgress) {
                onProgress(JobProgress{i + 1, length, std::nullopt, JobStep::pass});
            }
            if (result.size <= targetBytes || result.fellBack) {
                break;
            }
        }
        if (!best) {
            throw AppException(lastFellBack ? currentL10n()->coreErrCompressUnsafe()
                                            : currentL10n()->coreErrCannotShrink(),
                               false);
        }
        const QString name = derivedName(input, QStringLiteral("compressed"), QStringLiteral("pdf"));
        const QString moved = co_await _context->storage()->moveInto(*best, name, job);
        best.reset();
        const bool reached = bestSize <= targetBytes;
        change = SizeChange{moved, size, bestSize, reached, !reached && !allowBelowFloor, bestWarnings};
    } catch (...) {
        failure = std::current_exception();
    }
    if (sample) {
        co_await sample->settle();
    }
    if (failure) {
        if (best) {
            deleteQuietlyNow(*best);
        }
        std::rethrow_exception(failure);
    }
    co_return *change;
}

} // namespace orvel
