#pragma once
// DOCX, XLSX and PPTX files shown as PDFs that the engine makes from them:
// from the cache when an entry for the source's present version exists,
// else from one conversion per cache entry that every caller asking for it
// shares. A conversion is no job of the job queue; it runs as a job of its
// own (a JobContext over its own token) and is cancelled only when the last caller that can cancel has
// left (a caller without a token, such as printing, never leaves).
//
// A preview is bounded, and what passes a bound is tooLarge: before the
// suite sees a package, what it claims (a workbook's filled cells and
// merges over sheetLimits::convertedArea, tables nested more than
// conversionBounds::tableNesting deep, in every part its relationships reach;
// conversion_bounds.h), read from the package even where the readers refuse
// it; then the conversion itself, cut
// after 180 seconds (a quarter of what the engine allows any run of the
// suite) and refused when it makes more than 2,000 pages. Main thread.
#include "services/jobs/job_context.h"
#include "services/office/office_preview_cache.h"
#include "services/office/office_preview_exception.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace orvel {

class PdfService;
class StorageService;

class OfficePreviewService {
public:
    static constexpr qint64 defaultCacheLimit = OfficePreviewCache::defaultMaxBytes;

    struct Bounds {
        int pages = 2000;
        int seconds = 180;
    };

    // The cache lives in the storage service's viewer cache folder.
    static std::unique_ptr<OfficePreviewService> forStorage(PdfService* pdf, StorageService* storage);
    OfficePreviewService(PdfService* pdf, OfficePreviewCache cache);

    PdfService* pdf() const { return _state->pdf; }
    OfficePreviewCache& cache() { return _state->cache; }
    qint64 cacheLimit() const { return _state->cache.maxBytes(); }
    // For conversions started from now on.
    void setBounds(Bounds bounds) { _state->bounds = bounds; }

    // The PDF of source. A caller whose cancel token fires gets JobCancelled
    // at once; a bad header gives OfficePreviewException (corrupt or
    // encrypted), a failed conversion OfficePreviewException failed with the
    // failure as its cause, a source past the bounds tooLarge with the bound
    // as its cause text, a missing source the file-system error.
    QCoro::Task<QString> pdfFor(QString source, std::shared_ptr<CancelToken> cancel = nullptr);
    // The cache entry of source when present; never fails.
    QCoro::Task<std::optional<QString>> cached(QString source);
    // Drops every cached preview of source's path; never fails.
    QCoro::Task<void> invalidate(QString source);
    // The quick look at a file's first 8 bytes: a ZIP is fine, a compound
    // document is encrypted, anything else corrupt. Opening errors propagate.
    static std::optional<OfficePreviewProblem> sniff(const QString& source);

    // Conversions started since construction (for checks of the sharing).
    int conversionsStarted() const { return _state->started; }
    // Of those, the ones that went past the package's measurement to the
    // engine.
    int conversionsRun() const { return _state->suiteRuns; }

private:
    struct Conversion;
    // Shared with the running conversions, which may finish after the
    // service is gone.
    struct State {
        PdfService* pdf;
        OfficePreviewCache cache;
        QHash<QString, std::shared_ptr<Conversion>> conversions;
        int started = 0;
        int suiteRuns = 0;
        Bounds bounds;
    };
    // tooLarge when the package claims more than a conversion lays out,
    // before any conversion starts.
    static QCoro::Task<void> checkClaims(QString source);
    static QCoro::Task<void> drive(std::shared_ptr<State> state, std::shared_ptr<Conversion> conversion, QString source,
                                   QString target);
    static QCoro::Task<QString> convert(std::shared_ptr<State> state, QString source, QString target,
                                        std::shared_ptr<CancelToken> token);

    std::shared_ptr<State> _state;
};

} // namespace orvel
