// Redaction redraws the marked pages as pictures (black boxes burnt in, the
// others copied as they are); their images wait in a spool on disk until the
// new file is written. Grayscale turns the colours of every page to grey and
// keeps the pages as they are otherwise.
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/run_on_worker.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/page_spool.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCoroFuture>

#include <deque>

namespace orvel {

namespace {

std::pair<double, double> displayedSize(const sheaf::PdfPageInfo& page)
{
    const bool sideways = page.rotation == 90 || page.rotation == 270;
    return sideways ? std::make_pair(page.height, page.width) : std::make_pair(page.width, page.height);
}

// Pages burnt in and encoded on workers at once while the engine renders the
// next; each holds its rendered page (a few megabytes) until spooled.
constexpr int burnsInFlight = 3;

struct PendingBurn {
    int page;
    double width;
    double height;
    QCoro::Task<RasterJobResult> burning;
};

JobTask<void> spoolOldest(std::deque<PendingBurn>* inFlight, std::shared_ptr<PageSpool> spool)
{
    PendingBurn pending = std::move(inFlight->front());
    inFlight->pop_front();
    const RasterJobResult raster = co_await std::move(pending.burning);
    co_await spool->add(pending.page, raster, pending.height, pending.width);
}

// The marked pages' burnt-in pictures go into spool; gives the page count.
JobTask<int> spoolMarked(std::shared_ptr<sheaf::PdfDoc> doc, RedactionBoxes marked,
                             std::shared_ptr<PageSpool> spool, ProgressCallback onProgress)
{
    const int n = int(marked.size());
    std::deque<PendingBurn> inFlight;
    std::exception_ptr failure;
    PdfOutputFrame::tick(onProgress, 0, n);
    try {
        int spooled = 0;
        for (int i = 0; i < n; ++i) {
            const auto& [page, boxes] = marked.at(i);
            if (page < 0 || page >= doc->pageCount()) {
                throw AppException(currentL10n()->coreErrRenderPageN(page + 1), true);
            }
            const auto [width, height] = displayedSize(doc->pages().at(page));
            JobTask<RasterJobMessage> rendering = PdfService::rasterInput(doc, page, width, height, boxes, 220);
            const RasterJobMessage message = co_await std::move(rendering);
            inFlight.push_back(PendingBurn{page, width, height, runOnWorker(nullptr, &rasterPageJob, message)});
            if (int(inFlight.size()) >= burnsInFlight) {
                JobTask<void> spooling = spoolOldest(&inFlight, spool);
                co_await spooling;
                PdfOutputFrame::tick(onProgress, ++spooled, n);
            }
        }
        while (!inFlight.empty()) {
            JobTask<void> spooling = spoolOldest(&inFlight, spool);
            co_await spooling;
            PdfOutputFrame::tick(onProgress, ++spooled, n);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failure the workers still burning end before the spool is given up.
    while (!inFlight.empty()) {
        PendingBurn pending = std::move(inFlight.front());
        inFlight.pop_front();
        try {
            co_await std::move(pending.burning);
        } catch (...) {
            // the first failure is the one that goes on
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return doc->pageCount();
}

JobTask<void> sanitizing(std::shared_ptr<sheaf::PdfEditor> editor) { co_await editor->sanitize(); }

// The document of copy in grey, written into target without encryption.
JobTask<void> greyInto(QString copy, QString target)
{
    auto pdf = sheaf::Pdf::create();
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        sink = co_await sheaf::FileSink::create(target);
        const auto source = std::make_shared<sheaf::FileSource>(copy, QFileInfo(copy).size());
        co_await sheaf::PdfSugar::convertToGray(pdf, source, sink);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && sink) {
        try {
            co_await sink->close();
        } catch (...) {
            // clean-up only: the sink is given up either way
        }
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

JobTask<RedactionResult> PdfService::redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = redactIn(scope, input, boxesByPage, onProgress);
    auto scoped = endingScope(scope, std::move(work));
    co_return co_await std::move(scoped);
}

JobTask<RedactionResult> PdfService::redactIn(CopyScopePtr scope, QString input, RedactionBoxes boxesByPage,
                                                  ProgressCallback onProgress)
{
    co_await requireInput(input, true);
    RedactionBoxes marked;
    int boxes = 0;
    for (const auto& entry : boxesByPage) {
        if (!entry.second.isEmpty()) {
            marked.append(entry);
            boxes += int(entry.second.size());
        }
    }
    if (marked.isEmpty()) {
        throw AppException(currentL10n()->coreErrDrawBox(), false);
    }
    auto spool = std::make_shared<PageSpool>(_storage);
    std::optional<QString> assembled;
    std::exception_ptr failure;
    RedactionResult result;
    try {
        const QString copy = co_await _copies.readable(scope, input);
        const DocumentRead<int> read = [marked, spool, onProgress](std::shared_ptr<sheaf::Pdf>,
                                                                    std::shared_ptr<sheaf::PdfDoc> doc) {
            return spoolMarked(std::move(doc), marked, spool, onProgress);
        };
        const int count = co_await readDocument(copy, read);
        const PdfInspection info = co_await inspect(copy);
        const QString out = co_await output(input, QStringLiteral("redacted"));
        if (info.isEncrypted) {
            // Only an owner password protects it (a user password is refused
            // earlier): the redacted pages move into its own encryption.
            const PdfOutputFrame::FileWriter assemble = [this, copy, count, spool](QString target) {
                return assembleInto(copy, count, spool, target);
            };
            const PdfOutputFrame::FileWriter write = protectedWriter(true, copy, assemble, true);
            co_await PdfOutputFrame::writeFile(out, write, count);
        } else {
            // A name of this job alone: a redacted output must never be
            // assembled from another job's unredacted pages.
            assembled = co_await exclusiveTemp(_storage, QStringLiteral("assembled"), QStringLiteral("pdf"));
            co_await assembleInto(copy, count, spool, *assembled);
            co_await writeScrubbed(*assembled, out);
        }
        result = RedactionResult{boxes, out, spool->length()};
    } catch (...) {
        failure = std::current_exception();
    }
    co_await spool->dispose();
    if (assembled) {
        deleteQuietlyNow(*assembled);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

JobTask<QString> PdfService::writeScrubbed(QString source, QString output)
{
    co_return co_await PdfOutputFrame::editFrom(source, output, &sanitizing);
}

JobTask<QString> PdfService::grayscale(QString input, ProgressCallback onProgress)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = grayscaleIn(scope, input, onProgress);
    auto scoped = endingScope(scope, std::move(work));
    co_return co_await std::move(scoped);
}

JobTask<QString> PdfService::grayscaleIn(CopyScopePtr scope, QString input, ProgressCallback onProgress)
{
    co_await requireInput(input, true);
    const PdfInspection info = co_await inspectIn(scope, input);
    const int count = info.pageCount;
    PdfOutputFrame::tick(onProgress, 0, count);
    const QString copy = co_await _copies.readable(scope, input);
    const QString out = co_await output(input, QStringLiteral("grayscale"));
    const PdfOutputFrame::FileWriter grey = [copy](QString target) { return greyInto(copy, target); };
    const QString written = co_await PdfOutputFrame::writeFile(out, protectedWriter(info.isEncrypted, copy, grey), count);
    PdfOutputFrame::tick(onProgress, count, count);
    co_return written;
}

} // namespace orvel
