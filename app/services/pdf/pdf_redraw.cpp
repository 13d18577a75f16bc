// Redaction redraws the marked pages as pictures (black boxes burnt in, the
// others copied as they are); their images wait in a spool on disk until the
// new file is assembled from them and the pages kept. Grayscale turns the
// colours of every page to grey and keeps the pages as they are otherwise.
#include "services/pdf/pdf_redraw.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/page_spool.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {

namespace {

std::pair<double, double> displayedSize(const sheaf::PdfPageInfo& page)
{
    const bool sideways = page.rotation == 90 || page.rotation == 270;
    return sideways ? std::make_pair(page.height, page.width) : std::make_pair(page.width, page.height);
}

// The marked page at dpi (its longer side at most 3200 pixels, as for every
// page raster), its boxes burnt in and encoded as a JPEG of quality 88, all on
// the document's lane: the bare rows of a page are twenty times the size of
// its JPEG, and carrying them to a worker cost more than the rendering.
JobTask<RasterJobResult> burntPage(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, QList<BurnBox> boxes, int dpi)
{
    const auto [width, height] = displayedSize(doc->pages().at(pageIndex));
    const double scale = std::min(dpi / 72.0, 3200.0 / std::max(width, height));
    sheaf::PdfRenderSize size;
    size.maxWidth = std::max(1, int(std::lround(width * scale)));
    size.maxHeight = std::max(1, int(std::lround(height * scale)));
    size.jpegQuality = 88;
    for (const BurnBox& box : boxes) {
        size.burn.append(sheaf::PdfRect{box.x, box.y, box.width, box.height});
    }
    auto pages = doc->render(sheaf::PdfPagesSingle{pageIndex}, size);
    auto it = co_await pages.begin();
    if (it == pages.end() || (*it).data.isEmpty()) {
        throw AppException(currentL10n()->coreErrRenderPageN(pageIndex + 1), true);
    }
    const sheaf::RenderedPage& page = *it;
    RasterJobResult result{page.width, page.height, page.data, false};
    co_return result;
}

// The marked pages render on several lanes at once, each over a document of
// its own; a page is dealt to whichever runner is free. Two runners share a
// lane, so that it renders one page while the other's is spooled. Each runner
// holds at most one page's JPEG; the spool keeps the pages by index, so the
// order in which they finish does not matter.
constexpr int runnersPerLane = 2;

// A lane for every core but the main thread's: rendering and encoding are
// all the work there is, and the main thread only spools.
int redactLanes(int pages)
{
    return std::clamp(QThread::idealThreadCount() - 1, 1, std::min(8, std::max(1, pages)));
}

struct MarkedPages {
    RedactionBoxes marked;
    std::shared_ptr<PageSpool> spool;
    ProgressCallback onProgress;
    JobContext job;
    int next = 0;
    int spooled = 0;
    std::exception_ptr failure;
};

JobTask<void> redactRunner(std::shared_ptr<MarkedPages> work, std::shared_ptr<sheaf::PdfDoc> doc)
{
    const int n = int(work->marked.size());
    try {
        while (!work->failure && work->next < n) {
            work->job.checkCancelled();
            const auto [page, boxes] = work->marked.at(work->next++);
            JobTask<RasterJobResult> rendering = burntPage(doc, page, boxes, 220);
            const RasterJobResult raster = co_await rendering;
            if (work->failure) {
                break;
            }
            const auto [width, height] = displayedSize(doc->pages().at(page));
            JobTask<void> spooling = work->spool->add(page, raster, height, width);
            co_await spooling;
            PdfOutputFrame::tick(work->job, work->onProgress, ++work->spooled, n);
        }
    } catch (...) {
        // The first failure is the one that goes on; the others stop at their next page.
        if (!work->failure) {
            work->failure = std::current_exception();
        }
    }
}

// Opens file through a bridge of its own (its own lane) into *doc.
JobTask<void> openLane(QString file, std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfDoc>* doc)
{
    const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
    *doc = co_await pdf->open(source);
}

// The marked pages' burnt-in pictures go into spool; gives the page count.
// doc is file opened; more lanes open file again for themselves.
JobTask<int> spoolMarked(QString file, std::shared_ptr<sheaf::PdfDoc> doc, RedactionBoxes marked,
                         std::shared_ptr<PageSpool> spool, ProgressCallback onProgress, JobContext job)
{
    for (const auto& entry : marked) {
        if (entry.first < 0 || entry.first >= doc->pageCount()) {
            throw AppException(currentL10n()->coreErrRenderPageN(entry.first + 1), true);
        }
    }
    const int n = int(marked.size());
    auto work = std::make_shared<MarkedPages>();
    work->marked = std::move(marked);
    work->spool = std::move(spool);
    work->onProgress = std::move(onProgress);
    work->job = job;
    PdfOutputFrame::tick(job, work->onProgress, 0, n);

    const int lanes = redactLanes(n);
    std::vector<std::shared_ptr<sheaf::Pdf>> bridges;
    std::vector<std::shared_ptr<sheaf::PdfDoc>> docs(static_cast<std::size_t>(lanes));
    docs[0] = doc;
    std::vector<JobTask<void>> opening;
    for (int i = 1; i < lanes; ++i) {
        bridges.push_back(PdfOutputFrame::session(job));
        opening.push_back(openLane(file, bridges.back(), &docs[std::size_t(i)]));
    }
    // Every opening ends before docs may go: each writes into it.
    for (JobTask<void>& open : opening) {
        try {
            co_await std::move(open);
        } catch (...) {
            if (!work->failure) {
                work->failure = std::current_exception();
            }
        }
    }
    if (!work->failure) {
        std::vector<JobTask<void>> runners;
        for (int i = 0; i < lanes * runnersPerLane && i < n; ++i) {
            runners.push_back(redactRunner(work, docs[std::size_t(i % lanes)]));
        }
        // A runner never throws: it records its failure in work.
        for (JobTask<void>& runner : runners) {
            co_await std::move(runner);
        }
    }
    for (std::size_t i = 1; i < docs.size(); ++i) {
        co_await PdfOutputFrame::disposeQuietly(docs[i]);
    }
    for (const auto& bridge : bridges) {
        co_await PdfOutputFrame::disposeQuietly(bridge);
    }
    if (work->failure) {
        // A render cut short by the cancel fails in the engine's words; the job's own come first.
        if (isCancellation(work->failure)) {
            job.checkCancelled();
        }
        std::rethrow_exception(work->failure);
    }
    co_return doc->pageCount();
}

JobTask<void> sanitizing(std::shared_ptr<sheaf::PdfEditor> editor) { co_await editor->sanitize(); }

// The document of copy in grey, written into target without encryption.
JobTask<void> greyInto(QString copy, QString target, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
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

JobTask<void> PdfRedraw::assembleInto(QString input, int count, std::shared_ptr<PageSpool> spool, QString target,
                                      JobContext job)
{
    if (spool->length() == count) {
        const auto pageAt = spooledPages(spool);
        co_await PdfImageWriter::writeFile(target, count, pageAt);
        co_return;
    }
    auto pdf = PdfOutputFrame::session(job);
    QStringList parts;
    std::exception_ptr failure;
    const QString copy = co_await _context->copies()->readable(nullptr, input, job);
    try {
        int j = 0;
        while (j < count) {
            const bool spooled = spool->contains(j);
            int i = j + 1;
            while (i < count && spool->contains(i) == spooled) {
                ++i;
            }
            job.checkCancelled();
            const QString stem = spooled ? QStringLiteral("new-pages") : QStringLiteral("kept-pages");
            const QString part = co_await exclusiveTemp(_context->storage(), stem, QStringLiteral("pdf"));
            parts.append(part);
            if (spooled) {
                const auto pageAt = spooledPages(spool, j);
                co_await PdfImageWriter::writeFile(part, i - j, pageAt);
            } else {
                QList<int> pages;
                for (int k = j; k < i; ++k) {
                    pages.append(k);
                }
                co_await PdfOperationContext::extractToFile(pdf, copy, part, pages);
            }
            j = i;
        }
        job.checkCancelled();
        co_await PdfOperationContext::mergeFiles(pdf, parts, target);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await PdfOutputFrame::disposeQuietly(pdf);
    for (const QString& part : parts) {
        deleteQuietlyNow(part);
    }
    if (copy != input) {
        deleteQuietlyNow(copy);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

JobTask<RedactionResult> PdfRedraw::redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress,
                                           JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = redactIn(scope, input, boxesByPage, onProgress, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<RedactionResult> PdfRedraw::redactIn(CopyScopePtr scope, QString input, RedactionBoxes boxesByPage,
                                             ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    RedactionBoxes marked;
    int boxes = 0;
    for (const auto& entry : boxesByPage) {
        if (entry.second.isEmpty()) {
            continue;
        }
        boxes += int(entry.second.size());
        // A page named twice is drawn once with all its boxes: drawn twice,
        // the later picture would replace the earlier one and its boxes.
        const auto same = std::find_if(marked.begin(), marked.end(),
                                       [&](const auto& known) { return known.first == entry.first; });
        if (same != marked.end()) {
            same->second.append(entry.second);
        } else {
            marked.append(entry);
        }
    }
    if (marked.isEmpty()) {
        throw AppException(currentL10n()->coreErrDrawBox(), false);
    }
    auto spool = std::make_shared<PageSpool>(_context->storage(), job);
    std::optional<QString> assembled;
    std::exception_ptr failure;
    RedactionResult result;
    try {
        const QString copy = co_await _context->copies()->readable(scope, input, job);
        const DocumentRead<int> read = [copy, marked, spool, onProgress, job](std::shared_ptr<sheaf::Pdf>,
                                                                              std::shared_ptr<sheaf::PdfDoc> doc) {
            return spoolMarked(copy, std::move(doc), marked, spool, onProgress, job);
        };
        const int count = co_await readDocument(copy, read, true, job);
        const PdfInspection info = co_await _context->inspect(copy, job);
        const QString out = co_await _context->output(input, QStringLiteral("redacted"), job);
        if (info.isEncrypted) {
            // Only an owner password protects it (a user password is refused
            // earlier): the redacted pages move into its own encryption.
            const PdfOutputFrame::FileWriter assemble = [this, copy, count, spool, job](QString target) {
                return assembleInto(copy, count, spool, target, job);
            };
            const PdfOutputFrame::FileWriter write = _context->protectedWriter(true, copy, assemble, true, job);
            co_await PdfOutputFrame::writeFile(out, write, count, job);
        } else {
            // A name of this job alone: a redacted output must never be
            // assembled from another job's unredacted pages.
            assembled = co_await exclusiveTemp(_context->storage(), QStringLiteral("assembled"), QStringLiteral("pdf"));
            co_await assembleInto(copy, count, spool, *assembled, job);
            co_await writeScrubbed(*assembled, out, job);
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

JobTask<QString> PdfRedraw::writeScrubbed(QString source, QString output, JobContext job)
{
    const PdfOutputFrame::Mutation sanitize = &sanitizing;
    JobTask<QString> editing =
        PdfOutputFrame::editFrom(source, output, sanitize, std::nullopt, false, std::nullopt, job);
    auto resultValue = co_await std::move(editing);
    co_return resultValue;
}

JobTask<QString> PdfRedraw::grayscale(QString input, ProgressCallback onProgress, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = grayscaleIn(scope, input, onProgress, job);
    auto scoped = endingScope(scope, std::move(work));
    auto resultValue = co_await std::move(scoped);
    co_return resultValue;
}

JobTask<QString> PdfRedraw::grayscaleIn(CopyScopePtr scope, QString input, ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    const PdfInspection info = co_await _context->inspectIn(scope, input, job);
    const int count = info.pageCount;
    PdfOutputFrame::tick(job, onProgress, 0, count);
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const QString out = co_await _context->output(input, QStringLiteral("grayscale"), job);
    const PdfOutputFrame::FileWriter grey = [copy, job](QString target) { return greyInto(copy, target, job); };
    const PdfOutputFrame::FileWriter write = _context->protectedWriter(info.isEncrypted, copy, grey, false, job);
    const QString written = co_await PdfOutputFrame::writeFile(out, write, count, job);
    PdfOutputFrame::tick(job, onProgress, count, count);
    co_return written;
}

} // namespace orvel
