#include "services/ocr/ocr_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "core/latch.h"
#include "core/scope_exit.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "services/ocr/recognizer_pool.h"
#include "services/ocr/text_recognition_unavailable.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include <QFile>

#include <atomic>
#include <cmath>
#include <coroutine>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace orvel {

namespace {

// A flag the recognisers watch, set when the running job is cancelled, so a
// page being read stops at once instead of at its end.
std::shared_ptr<std::atomic_bool> jobCancelFlag(const JobContext& job)
{
    auto flag = std::make_shared<std::atomic_bool>(false);
    if (const auto token = job.token()) {
        token->onCancel([flag] { flag->store(true); });
    }
    return flag;
}

void reportOcrPages(const ProgressCallback& onProgress, int done, int total)
{
    if (onProgress) {
        JobProgress progress;
        progress.done = done;
        progress.total = total;
        progress.step = JobStep::page;
        onProgress(progress);
    }
}

int ocrTrimmedLength(const QList<OcrLine>& lines)
{
    int characters = 0;
    for (const OcrLine& line : lines) {
        characters += int(line.text.trimmed().size());
    }
    return characters;
}

// A page's size in points as displayed: a quarter turn swaps the sides.
std::pair<double, double> ocrDisplayedSize(const sheaf::PdfPageInfo& page)
{
    const bool sideways = page.rotation % 180 != 0;
    return sideways ? std::pair{page.height, page.width} : std::pair{page.width, page.height};
}

// Readings started in any order and taken as they finish, each with the
// page it reads: a recogniser that is done gets the next page whatever the
// others are doing, and the caller puts each result at its page. Main thread
// only.
template <typename T>
class OcrReadings {
public:
    void start(int page, QCoro::Task<T> reading)
    {
        ++_state->running;
        collect(page, std::move(reading), _state);
    }
    // Started and not yet taken.
    int size() const { return _state->running; }
    bool empty() const { return _state->running == 0; }

    // The next reading to finish (one must be running): its page and its
    // result; its failure is thrown here.
    QCoro::Task<std::pair<int, T>> next()
    {
        Awaiter awaiter{_state.get()};
        co_await awaiter;
        Finished done = std::move(_state->finished.front());
        _state->finished.pop_front();
        --_state->running;
        if (done.error) {
            std::rethrow_exception(done.error);
        }
        co_return std::pair<int, T>{done.page, std::move(*done.value)};
    }

    // Waits for every reading still running, so that no worker outlives the
    // operation's clean-up; their outcomes no longer matter.
    QCoro::Task<void> drain()
    {
        while (!empty()) {
            try {
                QCoro::Task<std::pair<int, T>> reading = next();
                co_await std::move(reading);
            } catch (...) {
                // clean-up: the failure that stopped the operation is the one reported
            }
        }
    }

private:
    struct Finished {
        int page = 0;
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct State {
        std::deque<Finished> finished;
        int running = 0;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return !state->finished.empty(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> collect(int page, QCoro::Task<T> reading, std::shared_ptr<State> state)
    {
        Finished done;
        done.page = page;
        try {
            T value = co_await std::move(reading);
            done.value.emplace(std::move(value));
        } catch (...) {
            done.error = std::current_exception();
        }
        state->finished.push_back(std::move(done));
        if (state->waiter) {
            detail::resumeLater(std::exchange(state->waiter, {}));
        }
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// The most readings at once: one page more than there are recognisers, so a
// recogniser that finishes finds its next page rendered; a page waiting holds
// its picture (about 25 MiB at 300 dpi on A4).
int ocrReadingsAhead()
{
    return RecognizerPool::width() + 1;
}

// Waits for the recognisers' load, which then no longer needs awaiting at
// the end; its failure is thrown here.
inline QCoro::Task<void> awaitOcrLoad(std::optional<QCoro::Task<void>>& loading)
{
    if (loading) {
        QCoro::Task<void> load = std::move(*loading);
        loading.reset();
        co_await std::move(load);
    }
}

// The end of a run of readings: after a failure the readings still running
// are told to stop and awaited; the recognisers' load is awaited, then the
// reader (when there is one) goes whatever happened, then the failure is
// rethrown.
template <typename T, typename Flag>
QCoro::Task<void> endOcrReadings(std::exception_ptr failure, Flag cancelled, OcrReadings<T>& readings,
                                 std::optional<QCoro::Task<void>>& loading, std::shared_ptr<PdfReader> reader = nullptr)
{
    if (failure) {
        cancelled->store(true);
        co_await readings.drain();
    }
    if (loading) {
        try {
            QCoro::Task<void> load = awaitOcrLoad(loading);
            co_await std::move(load);
        } catch (...) {
            // The readings failed the same way, or the run failed before.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (reader) {
        co_await reader->dispose();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

QString OcrResult::text() const
{
    if (pages.size() == 1) {
        return pages.first().trimmed();
    }
    QStringList parts;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        parts.append(QStringLiteral("--- Page %1 ---\n").arg(i + 1) + pages.at(i).trimmed());
    }
    return parts.join(QStringLiteral("\n\n"));
}

bool OcrResult::isEmpty() const
{
    for (const QString& page : pages) {
        if (!page.trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

int OcrService::renderWidthFor(double width, double height)
{
    if (width <= 0 || height <= 0) {
        // A page of unknown size: as wide as A4 at that resolution.
        return int(std::lround(595.28 * recognitionDpi / 72.0));
    }
    // The reader fits the page into maxWidth x 1.5 maxWidth: a page taller
    // than that box is bounded by its height.
    double scale = recognitionDpi / 72.0;
    const double pixels = width * height * scale * scale;
    if (pixels > double(maxRenderPixels)) {
        scale *= std::sqrt(double(maxRenderPixels) / pixels);
    }
    return std::max(1, int(std::floor(std::max(width, height / 1.5) * scale)));
}

int OcrService::renderDpiFor(int renderWidth, double width)
{
    return width > 0 ? std::max(1, int(std::lround(renderWidth * 72.0 / width))) : int(recognitionDpi);
}

OcrService::OcrService(PdfService* pdf, StorageService* storage, ImageService* images, QString dataFolder)
    : _pdf(pdf), _storage(storage), _images(images), _dataFolder(std::move(dataFolder))
{
}

OcrService::~OcrService() = default;

bool OcrService::isAvailable() const
{
    return hasTextRecognitionData(_dataFolder);
}

void OcrService::requireRecognizer() const
{
    if (!isAvailable()) {
        throw TextRecognitionUnavailable();
    }
}

std::shared_ptr<RecognizerPool> OcrService::sharedPool()
{
    if (!_shared) {
        _shared = std::make_shared<RecognizerPool>(_dataFolder);
    }
    return _shared;
}

void OcrService::addUse()
{
    ++_users;
}

void OcrService::releaseUse()
{
    if (_users > 0 && --_users == 0) {
        // Workers still reading keep their pool until they end.
        _shared.reset();
    }
}

QList<HiddenTextRun> OcrService::pageRuns(const QList<OcrLine>& lines, double width, double height, double pageWidth,
                                          double pageHeight)
{
    QList<HiddenTextRun> runs;
    if (width <= 0 || height <= 0) {
        return runs;
    }
    const double sx = pageWidth / width;
    const double sy = pageHeight / height;
    for (const OcrLine& line : lines) {
        runs.append(HiddenTextRun{line.text, line.left * sx, line.top * sy, line.width * sx, line.height * sy});
    }
    return runs;
}

JobTask<QList<OcrLine>> OcrService::readLines(QString imagePath, TextLayout layout, ScriptDetection detection,
                                              JobContext job)
{
    requireRecognizer();
    const std::shared_ptr<RecognizerPool> pool = sharedPool();
    const auto cancelled = jobCancelFlag(job);
    QCoro::Task<QList<OcrLine>> reading = pool->linesOfFile(imagePath, cancelled, layout, detection);
    QList<OcrLine> lines = co_await std::move(reading);
    job.checkCancelled();
    co_return lines;
}

JobTask<QList<OcrLine>> OcrService::readPhotoLines(QString file, ScriptDetection detection, JobContext job)
{
    requireRecognizer();
    if (fileKindOf(file) != FileKind::image) {
        throw AppException(currentL10n()->coreErrChoosePdfOrImage());
    }
    addUse();
    const auto release = onScopeExit([this] { releaseUse(); });
    try {
        auto result = co_await readLines(file, TextLayout::rows, detection, job);
        co_return result;
    } catch (const AppException&) {
        throw;
    } catch (const JobCancelled&) {
        throw;
    } catch (const TextRecognitionUnavailable&) {
        throw;
    } catch (...) {
        // An undecodable or unreadable photo: said in the user's words below.
    }
    throw AppException(currentL10n()->scanReadFailed());
}

JobTask<OcrResult> OcrService::recognize(QString file, ScriptDetection detection, ProgressCallback onProgress,
                                         JobContext job)
{
    requireRecognizer();
    const FileKind kind = fileKindOf(file);
    if (kind != FileKind::image && kind != FileKind::pdf) {
        throw AppException(currentL10n()->coreErrChoosePdfOrImage());
    }
    // A pool of its own, unloaded when the last of its readings ends.
    const auto pool = std::make_shared<RecognizerPool>(_dataFolder);
    const auto cancelled = jobCancelFlag(job);
    OcrResult result;
    if (kind == FileKind::image) {
        reportOcrPages(onProgress, 0, 1);
        QCoro::Task<OcrText> reading = pool->textOfFile(file, cancelled, detection);
        const OcrText read = co_await std::move(reading);
        job.checkCancelled();
        reportOcrPages(onProgress, 1, 1);
        result.pages = QStringList{read.text};
        result.otherScript = read.script.otherScript();
        result.pageCount = 1;
        co_return result;
    }

    const PdfInspection info = co_await _pdf->inspect(file, job);
    const int count = std::min(info.pageCount, maxRecognizedPages);
    reportOcrPages(onProgress, 0, count);
    const std::shared_ptr<PdfReader> reader =
        co_await _pdf->openReader(file, job.passwordFor(file), ReaderPageFacts::atOpen, std::nullopt, job);
    OcrReadings<OcrText> readings;
    std::optional<QCoro::Task<void>> loading;
    // Each page's text by index; a page that did not render has none.
    QList<std::optional<QString>> texts(count);
    int done = 0;
    std::exception_ptr failure;
    try {
        int next = 0;
        while (next < count || !readings.empty()) {
            job.checkCancelled();
            if (next < count && readings.size() < ocrReadingsAhead()) {
                const int page = next++;
                // A page that carries text gives it exactly as written (the
                // recogniser reads Latin script only); only pictures are read.
                std::optional<QString> layer = co_await reader->pageText(page);
                if (layer && !layer->trimmed().isEmpty()) {
                    texts[page] = std::move(*layer);
                    reportOcrPages(onProgress, ++done, count);
                    continue;
                }
                // Not a structured binding: it would live across the await below.
                const std::pair<double, double> size = ocrDisplayedSize(info.pages.value(page));
                const double pageWidth = size.first;
                const double pageHeight = size.second;
                std::optional<sheaf::RenderedPage> rows =
                    co_await reader->renderRowsOnce(page, renderWidthFor(pageWidth, pageHeight));
                if (rows) {
                    const int dpi = renderDpiFor(rows->width, pageWidth);
                    readings.start(page, pool->textOfRows(std::move(*rows), cancelled, dpi, detection));
                }
                continue;
            }
            QCoro::Task<std::pair<int, OcrText>> reading = readings.next();
            std::pair<int, OcrText> read = co_await std::move(reading);
            texts[read.first] = std::move(read.second.text);
            // Pages are told apart: one page in Cyrillic among Latin ones is told.
            result.otherScript = result.otherScript || read.second.script.otherScript();
            job.checkCancelled();
            reportOcrPages(onProgress, ++done, count);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await endOcrReadings(failure, cancelled, readings, loading, reader);
    for (std::optional<QString>& text : texts) {
        if (text) {
            result.pages.append(std::move(*text));
        }
    }
    result.pageCount = info.pageCount;
    co_return result;
}

JobTask<SearchableResult> OcrService::makeSearchable(QStringList files, ScriptDetection detection,
                                                     ProgressCallback onProgress, JobContext job)
{
    requireRecognizer();
    const auto l10n = currentL10n();
    if (files.isEmpty()) {
        throw AppException(l10n->coreErrChoosePdfOrPhotos());
    }
    QStringList pdfs;
    for (const QString& file : files) {
        if (fileKindOf(file) == FileKind::pdf) {
            pdfs.append(file);
        }
    }
    if (!pdfs.isEmpty() && files.size() > 1) {
        throw AppException(l10n->coreErrPdfOrPhotosNotBoth());
    }
    if (!pdfs.isEmpty()) {
        auto result = co_await searchablePdf(pdfs.first(), detection, onProgress, job);
        co_return result;
    }
    if (files.size() > maxSearchablePages) {
        throw AppException(l10n->coreErrSearchableTooLong(maxSearchablePages));
    }
    auto resultValue = co_await searchablePhotos(files, detection, onProgress, job);
    co_return resultValue;
}

struct OcrService::PageWork {
    int page = 0;
    double width = 0;
    double height = 0;
    double pageWidth = 0;
    double pageHeight = 0;
    QByteArray jpeg; // photos only: the page picture of the output
};

JobTask<SearchableResult> OcrService::searchablePdf(QString pdf, ScriptDetection detection, ProgressCallback onProgress,
                                                    JobContext job)
{
    const PdfInspection info = co_await _pdf->inspect(pdf, job);
    const int count = info.pageCount;
    if (count > maxSearchablePages) {
        throw AppException(currentL10n()->coreErrSearchableTooLong(maxSearchablePages));
    }
    reportOcrPages(onProgress, 0, count);
    QList<QList<HiddenTextRun>> runs(count);
    SearchableResult result;
    int processed = 0;
    {
        // The recognisers are used in this scope only: they unload before
        // the save, which holds a copy of the document of its own.
        addUse();
        const auto release = onScopeExit([this] { releaseUse(); });
        const std::shared_ptr<RecognizerPool> pool = sharedPool();
        const auto cancelled = jobCancelFlag(job);
        // Every page is read: the recognisers load one after another while
        // the reader opens; reading starts once they are loaded, as a load
        // beside running readings adds its own peak to theirs.
        std::optional<QCoro::Task<void>> loading = pool->load(std::min(count, RecognizerPool::width()), cancelled);
        OcrReadings<QList<OcrLine>> readings;
        std::shared_ptr<PdfReader> reader;
        std::exception_ptr failure;
        try {
            reader = co_await _pdf->openReader(pdf, job.passwordFor(pdf), ReaderPageFacts::atOpen, std::nullopt, job);
            co_await awaitOcrLoad(loading);
            // Each page's picture size and page size by index.
            QList<PageWork> works(count);
            int next = 0;
            while (next < count || !readings.empty()) {
                job.checkCancelled();
                if (next < count && readings.size() < ocrReadingsAhead()) {
                    const int page = next++;
                    const std::pair<double, double> size = ocrDisplayedSize(info.pages.value(page));
                    const double pageWidth = size.first;
                    const double pageHeight = size.second;
                    std::optional<sheaf::RenderedPage> rows =
                        co_await reader->renderRowsOnce(page, renderWidthFor(pageWidth, pageHeight));
                    if (rows && rows->width > 0 && rows->height > 0) {
                        const int dpi = renderDpiFor(rows->width, pageWidth);
                        works[page] =
                            PageWork{page, double(rows->width), double(rows->height), pageWidth, pageHeight, {}};
                        readings.start(page, pool->linesOfRows(std::move(*rows), cancelled, dpi, detection));
                    }
                    continue;
                }
                QCoro::Task<std::pair<int, QList<OcrLine>>> reading = readings.next();
                const std::pair<int, QList<OcrLine>> read = co_await std::move(reading);
                job.checkCancelled();
                const QList<OcrLine>& lines = read.second;
                const PageWork& work = works.at(read.first);
                result.lines += int(lines.size());
                result.characters += ocrTrimmedLength(lines);
                runs[work.page] = pageRuns(lines, work.width, work.height, work.pageWidth, work.pageHeight);
                ++processed;
                reportOcrPages(onProgress, processed, count);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_await endOcrReadings(failure, cancelled, readings, loading, reader);
    }
    if (processed == 0) {
        throw AppException(currentL10n()->coreErrNoPagesRead());
    }
    JobTask<QString> writing = _pdf->addHiddenText(pdf, runs, job);
    result.file = co_await std::move(writing);
    result.pages = processed;
    co_return result;
}

JobTask<SearchableResult> OcrService::searchablePhotos(QStringList photos, ScriptDetection detection,
                                                       ProgressCallback onProgress, JobContext job)
{
    const auto l10n = currentL10n();
    for (const QString& photo : photos) {
        if (fileKindOf(photo) != FileKind::image) {
            throw AppException(l10n->coreErrChoosePdfOrPhotosShort());
        }
    }
    const int count = int(photos.size());
    reportOcrPages(onProgress, 0, count);
    QList<PdfImagePage> pages;
    SearchableResult result;
    {
        // As for a PDF: the recognisers unload before the output is built.
        addUse();
        const auto release = onScopeExit([this] { releaseUse(); });
        const std::shared_ptr<RecognizerPool> pool = sharedPool();
        const auto cancelled = jobCancelFlag(job);
        std::optional<QCoro::Task<void>> loading = pool->load(std::min(count, RecognizerPool::width()), cancelled);
        OcrReadings<QList<OcrLine>> readings;
        // Each photo's page by index, filled as its reading finishes.
        QList<PageWork> works(count);
        QList<std::optional<PdfImagePage>> done(count);
        int finished = 0;
        std::exception_ptr failure;
        try {
            co_await awaitOcrLoad(loading);
            int next = 0;
            while (next < count || !readings.empty()) {
                job.checkCancelled();
                if (next < count && readings.size() < ocrReadingsAhead()) {
                    const int page = next++;
                    const QString photo = photos.at(page);
                    const QString pageName = QStringLiteral("ocr-page.jpg");
                    const ImageService::FileWithSize prepared =
                        co_await _images->preparePortrait(photo, photoLongSide, pageName, job);
                    QByteArray jpeg;
                    {
                        QFile file(prepared.file);
                        if (file.open(QIODevice::ReadOnly)) {
                            jpeg = file.readAll();
                        }
                    }
                    co_await deleteQuietly(prepared.file);
                    if (jpeg.isEmpty()) {
                        throw AppException(l10n->scanReadFailed());
                    }
                    // The picture fitted into an A4 box of its own orientation.
                    const bool upright = prepared.height >= prepared.width;
                    const double boxWidth = upright ? 595.28 : 841.89;
                    const double boxHeight = upright ? 841.89 : 595.28;
                    const double scale = std::min(boxWidth / prepared.width, boxHeight / prepared.height);
                    works[page] = PageWork{page,
                                           double(prepared.width),
                                           double(prepared.height),
                                           prepared.width * scale,
                                           prepared.height * scale,
                                           jpeg};
                    readings.start(page, pool->linesOfBytes(jpeg, cancelled, detection));
                    continue;
                }
                QCoro::Task<std::pair<int, QList<OcrLine>>> reading = readings.next();
                const std::pair<int, QList<OcrLine>> read = co_await std::move(reading);
                job.checkCancelled();
                const QList<OcrLine>& lines = read.second;
                PageWork& work = works[read.first];
                result.lines += int(lines.size());
                result.characters += ocrTrimmedLength(lines);
                PdfImagePage spec;
                spec.width = work.pageWidth;
                spec.height = work.pageHeight;
                spec.raster = PdfRaster{std::exchange(work.jpeg, {}), int(work.width), int(work.height), false,
                                        QStringLiteral("DCTDecode")};
                for (const HiddenTextRun& run :
                     pageRuns(lines, work.width, work.height, work.pageWidth, work.pageHeight)) {
                    spec.textRuns.append(PdfTextRun{run.text, run.left, run.top, run.width, run.height});
                }
                done[read.first] = std::move(spec);
                reportOcrPages(onProgress, ++finished, count);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_await endOcrReadings(failure, cancelled, readings, loading);
        // The pages in the order of the photos, whichever was read first.
        for (std::optional<PdfImagePage>& page : done) {
            if (page) {
                pages.append(std::move(*page));
            }
        }
    }
    if (pages.isEmpty()) {
        throw AppException(l10n->coreErrNoPagesRead());
    }
    const QString name = derivedName(photos.first(), QStringLiteral("searchable"), QStringLiteral("pdf"));
    const NewFileOptions options{true, true, job};
    const QString output = co_await _storage->newFile(name, QStringLiteral("PDFs"), options);
    co_await writeBytesAtomic(output, PdfImageWriter::build(pages));
    result.file = output;
    result.pages = int(pages.size());
    co_return result;
}

} // namespace orvel
