// Page pictures: single-page renders, the reader, raster pages for the page
// rebuilds and the export of every page as a PNG file.
#include "services/pdf/pdf_render.h"
#include "core/run_on_worker.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_source.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <sys/stat.h>

#include <cmath>

namespace orvel {

namespace {

JobTask<std::optional<QByteArray>> renderOne(std::shared_ptr<sheaf::PdfDoc> doc, int page, int maxWidth, int maxHeight,
                                             bool keepDecoded = true)
{
    sheaf::PdfRenderSize size{maxWidth, maxHeight};
    size.keepDecoded = keepDecoded;
    auto pages = doc->render(sheaf::PdfPagesSingle{page}, size);
    auto it = co_await pages.begin();
    if (it == pages.end()) {
        co_return std::nullopt;
    }
    co_return (*it).data;
}

JobTask<std::optional<sheaf::RenderedPage>> rowsOne(std::shared_ptr<sheaf::PdfDoc> doc, int page, int maxWidth,
                                                    int maxHeight, bool keepDecoded = true)
{
    sheaf::PdfRenderSize size{maxWidth, maxHeight, true};
    size.keepDecoded = keepDecoded;
    auto pages = doc->render(sheaf::PdfPagesSingle{page}, size);
    auto it = co_await pages.begin();
    if (it == pages.end()) {
        co_return std::nullopt;
    }
    co_return *it;
}

JobTask<std::optional<QString>> textOne(std::shared_ptr<sheaf::PdfDoc> doc, int page)
{
    const sheaf::PdfPagesSingle one{page};
    auto result = co_await doc->extract(one);
    co_return result;
}

JobTask<std::optional<PdfInspection>> inspectionWithPages(std::shared_ptr<sheaf::PdfDoc> doc)
{
    if (doc->pageFactsDeferred()) {
        co_await doc->readPageFacts();
    }
    co_return PdfOperationContext::inspectionOf(*doc);
}

// What a page stream holds from its first step until it ends: released in
// this order, by the stream when it ends or fails, in the background when its
// listener drops it between two pages.
struct StreamHold {
    QString input;
    QString copy;
    std::shared_ptr<sheaf::Pdf> pdf;
    std::shared_ptr<sheaf::PdfDoc> doc;
    bool released = false;

    StreamHold() = default;
    StreamHold(const StreamHold&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;
    ~StreamHold()
    {
        if (!released) {
            unawaited(release(input, copy, pdf, doc), QStringLiteral("PdfRender.renderPages"));
        }
    }

    static JobTask<void> release(QString input, QString copy, std::shared_ptr<sheaf::Pdf> pdf,
                                 std::shared_ptr<sheaf::PdfDoc> doc)
    {
        if (doc) {
            co_await PdfOutputFrame::disposeQuietly(doc);
        }
        if (pdf) {
            co_await PdfOutputFrame::disposeQuietly(pdf);
        }
        if (!copy.isEmpty() && copy != input) {
            deleteQuietlyNow(copy);
        }
    }
};

// The stream works for job, the one it was asked for in: its readable copy
// reads the job's passwords, its session follows the job's cancellation.
QCoro::AsyncGenerator<QByteArray> pageStream(JobContext job, ReadableCopies* copies, QString input, int maxWidth,
                                             sheaf::PdfPages pages, std::function<void(int)> onOpened)
{
    StreamHold hold;
    hold.input = input;
    std::exception_ptr failure;
    try {
        JobTask<QString> copying = copies->readable(nullptr, input, job);
        hold.copy = co_await std::move(copying);
        hold.pdf = PdfOutputFrame::session(job);
        const auto source = std::make_shared<sheaf::FileSource>(hold.copy, QFileInfo(hold.copy).size());
        auto opening = hold.pdf->open(source);
        hold.doc = co_await std::move(opening);
        if (onOpened) {
            onOpened(hold.doc->pageCount());
        }
        auto rendered = hold.doc->render(pages, sheaf::PdfRenderSize{maxWidth, renderHeightFor(maxWidth)});
        auto starting = rendered.begin();
        auto it = co_await starting;
        while (it != rendered.end()) {
            job.checkCancelled();
            QByteArray png = (*it).data;
            co_yield png;
            auto advancing = ++it;
            co_await advancing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A render cut short by the job's cancel fails in the engine's words; the
    // job's own come first.
    if (failure && job.isCancelled() && isCancellation(failure)) {
        failure = std::make_exception_ptr(JobCancelled());
    }
    hold.released = true;
    JobTask<void> releasing = StreamHold::release(hold.input, hold.copy, hold.pdf, hold.doc);
    co_await std::move(releasing);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

int renderHeightFor(int maxWidth) { return int(std::lround(maxWidth * 1.5)); }

namespace {

// One version of a file: rewriting or replacing it changes the stamp.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        quint64(st.st_ino), quint64(st.st_dev)};
}

// How long the recent document stays open after its last render.
constexpr int kRecentIdleMs = 10000;

} // namespace

struct PdfRender::RecentDocument {
    QString input;
    FileStamp stamp;
    std::shared_ptr<PdfReader> reader; // null when none is kept
    quint64 lastUse = 0;
    bool closed = false; // the service has gone
};

PdfRender::~PdfRender()
{
    if (_recent) {
        _recent->closed = true;
        if (_recent->reader) {
            forgetRecent(_recent, _recent->reader);
        }
    }
}

JobTask<std::shared_ptr<PdfReader>> PdfRender::readerForRender(std::shared_ptr<RecentDocument> recent,
                                                               ReadableCopies* copies, QString input, JobContext job)
{
    const std::optional<FileStamp> stamp = stampOf(input);
    const bool shared = !job.token();
    if (shared && recent->reader && stamp && recent->input == input && recent->stamp == *stamp
        && !recent->reader->isDisposed()) {
        co_return recent->reader;
    }
    // Outside any copy scope: a fresh repair attempt, deleted with the reader.
    const QString copy = co_await copies->readable(nullptr, input, job);
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfDoc> doc;
    std::exception_ptr failure;
    try {
        // Named before the await: GCC 12 frees a co_await's temporaries twice on a throw.
        const auto source = std::make_shared<sheaf::FileSource>(copy, QFileInfo(copy).size());
        doc = co_await pdf->open(source);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await PdfOutputFrame::disposeQuietly(pdf);
        if (copy != input) {
            deleteQuietlyNow(copy);
        }
        std::rethrow_exception(failure);
    }
    auto reader = std::make_shared<PdfReader>(pdf, doc, PdfOperationContext::inspectionOf(*doc),
                                              copy != input ? std::optional<QString>(copy) : std::nullopt);
    reader->_self = reader;
    // A repaired copy is a scratch file: it goes with this render, as does a
    // reader that follows a job.
    if (shared && stamp && copy == input && !recent->closed) {
        auto previous = std::exchange(recent->reader, reader);
        recent->input = input;
        recent->stamp = *stamp;
        if (previous) {
            auto disposing = disposeWhenDone(std::move(previous)); // runs on by itself
        }
    }
    co_return reader;
}

void PdfRender::forgetRecent(const std::shared_ptr<RecentDocument>& recent, std::shared_ptr<PdfReader> reader)
{
    if (recent->reader == reader) {
        recent->reader.reset();
    }
    auto disposing = disposeWhenDone(std::move(reader)); // runs on by itself
}

JobTask<void> PdfRender::disposeWhenDone(std::shared_ptr<PdfReader> reader)
{
    // No render is asked of a forgotten reader any more: its tail is its last.
    const std::shared_ptr<Latch> last = reader->_tail;
    co_await last->wait();
    co_await reader->dispose();
}

JobTask<std::optional<QByteArray>> PdfRender::renderPage(QString input, int pageIndex, int maxWidth, JobContext job)
{
    if (!_recent) {
        _recent = std::make_shared<RecentDocument>();
    }
    // Only recent is used after the first wait: the service may be gone by then.
    const std::shared_ptr<RecentDocument> recent = _recent;
    std::shared_ptr<PdfReader> reader = co_await readerForRender(recent, _context->copies(), input, job);
    std::optional<QByteArray> png;
    std::exception_ptr failure;
    try {
        png = co_await reader->renderPage(pageIndex, maxWidth);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || recent->reader != reader) {
        // A failed render may have left the document unusable (its lane gone).
        forgetRecent(recent, reader);
    } else {
        const quint64 use = ++recent->lastUse;
        std::weak_ptr<RecentDocument> held = recent;
        QTimer::singleShot(kRecentIdleMs, [held, use] {
            const auto document = held.lock();
            if (document && document->reader && document->lastUse == use) {
                forgetRecent(document, document->reader);
            }
        });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    job.checkCancelled();
    co_return png;
}

JobTask<std::shared_ptr<PdfReader>> PdfRender::openReader(QString input, std::optional<QString> password,
                                                          ReaderPageFacts facts,
                                                          std::optional<ReaderFirstPage> firstPage, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    if (!firstPage) {
        const QString copy = co_await _context->copies()->repairedCopy(input, job);
        auto result = co_await openReaderOver(input, copy, password, facts, std::nullopt, job);
        co_return result;
    }
    // The page-tree check runs in a worker while the engine opens the input
    // itself and draws the first page as part of the open; the check decides
    // which file the reader reads, as it does above. Both tasks start here.
    JobTask<QString> checking = _context->copies()->repairedCopy(input, job);
    JobTask<std::shared_ptr<PdfReader>> opening = openReaderOver(input, input, password, facts, firstPage, job);
    std::shared_ptr<PdfReader> early;
    std::exception_ptr earlyFailure;
    try {
        early = co_await std::move(opening);
    } catch (...) {
        earlyFailure = std::current_exception();
    }
    if (early && !early->_startedRows) {
        // The open could not draw the page: a render says why.
        early->_startedRows.emplace(PdfReader::StartedRows{
            firstPage->pageIndex, firstPage->maxWidth, early->renderRows(firstPage->pageIndex, firstPage->maxWidth)});
    }
    QString copy;
    std::exception_ptr checkFailure;
    try {
        copy = co_await std::move(checking);
    } catch (...) {
        checkFailure = std::current_exception();
    }
    if (copy == input && !checkFailure) {
        if (earlyFailure) {
            std::rethrow_exception(earlyFailure);
        }
        co_return early;
    }
    // The input is not what the reader reads: its document goes, with the
    // render under way, and nothing of it has been handed out.
    if (early) {
        auto disposing = early->dispose(); // runs on by itself
    }
    if (checkFailure) {
        std::rethrow_exception(checkFailure);
    }
    auto result = co_await openReaderOver(input, copy, password, facts, std::nullopt, job);
    co_return result;
}

namespace {
JobTask<std::optional<sheaf::RenderedPage>> drawnAlready(sheaf::RenderedPage page)
{
    co_return page;
}
} // namespace

JobTask<std::shared_ptr<PdfReader>> PdfRender::openReaderOver(QString input, QString copy,
                                                              std::optional<QString> password, ReaderPageFacts facts,
                                                              std::optional<ReaderFirstPage> firstPage, JobContext job)
{
    auto pdf = PdfOutputFrame::session(job);
    std::shared_ptr<sheaf::PdfDoc> doc;
    std::exception_ptr failure;
    try {
        const auto source = std::make_shared<sheaf::FileSource>(copy, QFileInfo(copy).size()); // outside the co_await: GCC 12 frees its temporaries twice on a throw
        std::optional<sheaf::PdfFirstPage> drawn;
        if (firstPage) {
            drawn =
                sheaf::PdfFirstPage{firstPage->pageIndex, firstPage->maxWidth, renderHeightFor(firstPage->maxWidth)};
        }
        const auto opening = facts == ReaderPageFacts::deferred ? pdf->openDeferred(source, password, drawn)
                                                                : pdf->open(source, password);
        doc = co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await PdfOutputFrame::disposeQuietly(pdf);
        if (copy != input) {
            deleteQuietlyNow(copy);
        }
        std::rethrow_exception(failure);
    }
    auto reader = std::make_shared<PdfReader>(pdf, doc, PdfOperationContext::inspectionOf(*doc),
                                              copy != input ? std::optional<QString>(copy) : std::nullopt);
    reader->_self = reader;
    if (std::optional<sheaf::RenderedPage> rows = doc->takeFirstPage(); rows && firstPage) {
        reader->_startedRows.emplace(
            PdfReader::StartedRows{firstPage->pageIndex, firstPage->maxWidth, drawnAlready(std::move(*rows))});
    }
    co_return reader;
}

PdfReader::PdfReader(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfDoc> doc, PdfInspection info,
                     std::optional<QString> repairedCopy)
    : _pdf(std::move(pdf)), _doc(std::move(doc)), _info(std::move(info)), _repairedCopy(std::move(repairedCopy)),
      _tail(std::make_shared<Latch>())
{
    _tail->release();
}

namespace {
// Main thread only, as the readers are.
int readerRequestsInFlight = 0;
} // namespace

int PdfReader::requestsInFlight()
{
    return readerRequestsInFlight;
}

template <typename T>
JobTask<std::optional<T>> PdfReader::inTurn(DocWork<T> work)
{
    auto previous = _tail;
    _tail = std::make_shared<Latch>();
    return runAfter<T>(_self.lock(), previous, _tail, std::move(work));
}

template <typename T>
JobTask<std::optional<T>> PdfReader::runAfter(std::shared_ptr<PdfReader> self, std::shared_ptr<Latch> previous,
                                              std::shared_ptr<Latch> mine, DocWork<T> work)
{
    ++readerRequestsInFlight;
    const auto answered = qScopeGuard([] { --readerRequestsInFlight; });
    co_await previous->wait();
    std::optional<T> result;
    std::exception_ptr failure;
    if (!self->_disposed) {
        try {
            result = co_await work(self->_doc);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The next request goes on whether this one failed or not.
    mine->release();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

JobTask<std::optional<QByteArray>> PdfReader::renderPage(int pageIndex, int maxWidth)
{
    return inTurn<QByteArray>([pageIndex, maxWidth](std::shared_ptr<sheaf::PdfDoc> doc) {
        return renderOne(std::move(doc), pageIndex, maxWidth, renderHeightFor(maxWidth));
    });
}

JobTask<std::optional<QByteArray>> PdfReader::renderPageOnce(int pageIndex, int maxWidth)
{
    return inTurn<QByteArray>([pageIndex, maxWidth](std::shared_ptr<sheaf::PdfDoc> doc) {
        return renderOne(std::move(doc), pageIndex, maxWidth, renderHeightFor(maxWidth), false);
    });
}

JobTask<std::optional<sheaf::RenderedPage>> PdfReader::renderRows(int pageIndex, int maxWidth)
{
    if (_startedRows && _startedRows->pageIndex == pageIndex && _startedRows->maxWidth == maxWidth) {
        JobTask<std::optional<sheaf::RenderedPage>> started = std::move(_startedRows->rows);
        _startedRows.reset();
        return started;
    }
    return inTurn<sheaf::RenderedPage>([pageIndex, maxWidth](std::shared_ptr<sheaf::PdfDoc> doc) {
        return rowsOne(std::move(doc), pageIndex, maxWidth, renderHeightFor(maxWidth));
    });
}

JobTask<std::optional<sheaf::RenderedPage>> PdfReader::renderRowsOnce(int pageIndex, int maxWidth)
{
    return inTurn<sheaf::RenderedPage>([pageIndex, maxWidth](std::shared_ptr<sheaf::PdfDoc> doc) {
        return rowsOne(std::move(doc), pageIndex, maxWidth, renderHeightFor(maxWidth), false);
    });
}

JobTask<std::optional<QString>> PdfReader::pageText(int pageIndex)
{
    return inTurn<QString>(
        [pageIndex](std::shared_ptr<sheaf::PdfDoc> doc) { return textOne(std::move(doc), pageIndex); });
}

bool PdfReader::pageFactsDeferred() const
{
    return _doc && _doc->pageFactsDeferred();
}

JobTask<std::optional<PdfInspection>> PdfReader::readPageFacts()
{
    const std::shared_ptr<PdfReader> self = _self.lock();
    JobTask<std::optional<PdfInspection>> reading = inTurn<PdfInspection>(&inspectionWithPages);
    std::optional<PdfInspection> info = co_await std::move(reading);
    if (info) {
        self->_info = *info;
    }
    co_return info;
}

JobTask<void> PdfReader::dispose()
{
    if (_disposed) {
        co_return;
    }
    _disposed = true;
    auto self = _self.lock();
    // The render the open started holds the reader: it runs on by itself.
    self->_startedRows.reset();
    // Wait for the request in progress (later ones see the flag and yield nothing).
    co_await _tail->wait();
    co_await PdfOutputFrame::disposeQuietly(self->_doc);
    co_await PdfOutputFrame::disposeQuietly(self->_pdf);
    if (self->_repairedCopy) {
        deleteQuietlyNow(*self->_repairedCopy);
    }
}

JobTask<RasterJobMessage> PdfRender::rasterInput(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                                 double height, QList<BurnBox> burn, int dpi)
{
    const double scale = std::min(dpi / 72.0, 3200.0 / std::max(width, height));
    const int w = std::max(1, int(std::lround(width * scale)));
    const int h = std::max(1, int(std::lround(height * scale)));
    // Bare pixels: the worker decodes the page at once, so a PNG would only
    // cost a compression and a decompression of every page.
    auto pages = doc->render(sheaf::PdfPagesSingle{pageIndex}, sheaf::PdfRenderSize{w, h, true});
    auto it = co_await pages.begin();
    if (it == pages.end()) {
        throw AppException(currentL10n()->coreErrRenderPageN(pageIndex + 1), true);
    }
    const sheaf::RenderedPage& page = *it;
    RasterJobMessage message{burn, page.data, 88, page.width, page.height};
    co_return message;
}

JobTask<RasterJobResult> PdfRender::rasterPage(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                               double height, QList<BurnBox> burn, int dpi, bool gray)
{
    JobTask<RasterJobMessage> rendering = rasterInput(std::move(doc), pageIndex, width, height, burn, dpi);
    RasterJobMessage message = co_await std::move(rendering);
    QCoro::Task<RasterJobResult> rastering =
        runOnWorker(nullptr, gray ? &grayRasterPageJob : &rasterPageJob, std::move(message));
    auto result = co_await std::move(rastering);
    co_return result;
}

QCoro::AsyncGenerator<QByteArray> PdfRender::renderPages(QString input, int maxWidth, sheaf::PdfPages pages,
                                                         std::function<void(int)> onOpened, JobContext job)
{
    return pageStream(std::move(job), _context->copies(), std::move(input), maxWidth, std::move(pages),
                      std::move(onOpened));
}

JobTask<QStringList> PdfRender::pdfToImages(QString input, ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    QStringList files;
    auto total = std::make_shared<int>(0);
    StorageService* storage = _context->storage();
    std::exception_ptr failure;
    try {
        const std::function<void(int)> opened = [total, onProgress, job](int count) {
            *total = count;
            PdfOutputFrame::tick(job, onProgress, 0, count);
        };
        auto images = renderPages(input, 2000, sheaf::PdfPagesAll{}, opened, job);
        auto starting = images.begin();
        auto it = co_await starting;
        while (it != images.end()) {
            const int n = int(files.size()) + 1;
            JobTask<QString> naming =
                storage->newFile(derivedName(input, QStringLiteral("page%1").arg(n), QStringLiteral("png")),
                                 QStringLiteral("Images"), NewFileOptions{true, true, job});
            const QString file = co_await std::move(naming);
            files.append(file);
            JobTask<QString> writing = writeBytesAtomic(file, *it);
            co_await std::move(writing);
            job.checkCancelled();
            PdfOutputFrame::tick(job, onProgress, n, *total);
            auto advancing = ++it;
            co_await advancing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const QString& file : files) {
            deleteQuietlyNow(file);
        }
        std::rethrow_exception(failure);
    }
    co_return files;
}

} // namespace orvel
