// Repair and resize: repair may rebuild pages as pictures; resize scales each
// page's content onto its new size. Also the assembly of a document from
// spooled new pages and pages copied as they are.
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/operation_error.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/pdf/page_spool.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/library/storage_service.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

constexpr qint64 headSpan = 4096;
constexpr qint64 tailSpan = 1048576;
constexpr qint64 rebuildCap = 209715200; // 200 MiB of page JPEGs

AppException expectedRepairError(QString text) { return AppException(std::move(text), false); }

std::pair<double, double> repairPageSize(const sheaf::PdfPageInfo& page)
{
    const bool sideways = page.rotation == 90 || page.rotation == 270;
    return sideways ? std::make_pair(page.height, page.width) : std::make_pair(page.width, page.height);
}

JobTask<void> keepAsItIs(std::shared_ptr<sheaf::PdfEditor>) { co_return; }

JobTask<void> writeBytesInto(QString target, QByteArray bytes) { co_await writeBytesAtomic(target, bytes); }

JobTask<void> closeSinkQuietly(std::shared_ptr<sheaf::FileSink> sink)
{
    try {
        co_await sink->close();
    } catch (...) {
        // clean-up only: the sink is given up either way
    }
}

} // namespace

JobTask<QString> exclusiveTemp(StorageService* storage, QString stem, QString ext)
{
    const QString name = QStringLiteral("%1-%2.%3").arg(stem, PdfOutputFrame::uniqueToken(), ext);
    const QString file = co_await storage->newTempFile(name);
    PdfOutputFrame::createExclusively(file);
    co_return file;
}

// --- Repair ------------------------------------------------------------------

std::optional<ByteRange> PdfService::tidyRange(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 n = in.size();
    const QByteArray head = in.read(std::min(n, headSpan));
    const qsizetype start = head.indexOf("%PDF-");
    if (start < 0) {
        return std::nullopt;
    }
    const qint64 tailFrom = std::max<qint64>(n - tailSpan, 0);
    in.seek(tailFrom);
    const QByteArray tail = in.readAll();
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    ByteRange range{start, n, eof < 0};
    if (eof >= 0) {
        qint64 end = tailFrom + eof + 5;
        for (int k = 0; k < 2; ++k) {
            const qsizetype at = qsizetype(end - tailFrom);
            if (at < tail.size() && (tail.at(at) == '\n' || tail.at(at) == '\r')) {
                ++end;
            } else {
                break;
            }
        }
        range.end = end;
    }
    if (range.start == 0 && range.end == n && !range.addEof) {
        return std::nullopt;
    }
    return range;
}

void PdfService::copyRange(const QString& source, const QString& target, qint64 start, qint64 end, bool addEof)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !in.seek(start)) {
        throw OperationError("cannot copy the readable part of the file");
    }
    qint64 left = end - start;
    while (left > 0) {
        const QByteArray chunk = in.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            throw OperationError("cannot copy the readable part of the file");
        }
        left -= chunk.size();
    }
    if (addEof && out.write("\n%%EOF\n") != 7) {
        throw OperationError("cannot copy the readable part of the file");
    }
    if (!out.flush()) {
        throw OperationError("cannot copy the readable part of the file");
    }
}

JobTask<RepairResult> PdfService::repair(QString input, ProgressCallback onProgress)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = repairIn(scope, input, onProgress);
    auto scoped = endingScope(scope, std::move(work));
    co_return co_await std::move(scoped);
}

JobTask<RepairResult> PdfService::repairIn(CopyScopePtr scope, QString input, ProgressCallback onProgress)
{
    co_await requireInput(input, true);
    QString source = input;
    std::optional<QString> trimmed;
    std::exception_ptr failure;
    RepairResult result;
    try {
        if (const auto range = tidyRange(input)) {
            trimmed = co_await exclusiveTemp(_storage, QStringLiteral("repair-input"), QStringLiteral("pdf"));
            copyRange(input, *trimmed, range->start, range->end, range->addEof);
            source = *trimmed;
        }
        const QString out = co_await output(input, QStringLiteral("repaired"));
        std::exception_ptr rewriteFailure;
        try {
            const QString copy = co_await _copies.readable(scope, source);
            co_await PdfOutputFrame::editFrom(copy, out, &keepAsItIs);
            const PdfInspection written = co_await inspectIn(nullptr, out);
            if (written.pageCount < 1) {
                throw expectedRepairError(currentL10n()->coreErrNoPagesSurvived());
            }
            const auto first = co_await renderPage(out, 0, 400);
            if (!first) {
                throw AppException(currentL10n()->coreErrNoPageDrawn(), true);
            }
            result = RepairResult{out, written.pageCount, false, written.pageCount};
        } catch (...) {
            rewriteFailure = std::current_exception();
        }
        if (rewriteFailure) {
            deleteQuietlyNow(out);
            if (isCancellation(rewriteFailure)) {
                std::rethrow_exception(rewriteFailure);
            }
            result = co_await rebuildFromPictures(scope, source, input, onProgress);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (trimmed) {
        deleteQuietlyNow(*trimmed);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

namespace {

// What the picture rebuild drew of a document.
struct DrawnPages {
    QList<PdfImagePage> kept;
    int total = 0;
    bool encrypted = false;
};

// Every page of doc as a picture until the pictures pass the cap; a page that
// cannot be drawn is skipped, a cancellation ends the drawing.
JobTask<DrawnPages> drawPages(std::shared_ptr<sheaf::PdfDoc> doc, ProgressCallback onProgress)
{
    DrawnPages drawn;
    drawn.total = doc->pageCount();
    drawn.encrypted = doc->isEncrypted();
    PdfOutputFrame::tick(onProgress, 0, drawn.total);
    qint64 bytes = 0;
    for (int i = 0; i < drawn.total; ++i) {
        const auto [width, height] = repairPageSize(doc->pages().value(i));
        std::exception_ptr pageFailure;
        try {
            const RasterJobResult raster = co_await PdfService::rasterPage(doc, i, width, height, {}, 160);
            PdfImagePage page;
            page.width = width;
            page.height = height;
            page.raster = PdfRaster{raster.jpeg, raster.width, raster.height, false, QStringLiteral("DCTDecode")};
            drawn.kept.append(page);
            bytes += raster.jpeg.size();
        } catch (...) {
            pageFailure = std::current_exception();
        }
        if (pageFailure) {
            if (isCancellation(pageFailure)) {
                std::rethrow_exception(pageFailure);
            }
            QString why;
            try {
                std::rethrow_exception(pageFailure);
            } catch (const std::exception& error) {
                why = QString::fromUtf8(error.what());
            } catch (...) {
                // a cause without a text logs an empty reason
            }
            qDebug().noquote() << QStringLiteral("Repair: page %1 could not be drawn: %2").arg(i + 1).arg(why);
        }
        PdfOutputFrame::tick(onProgress, i + 1, drawn.total);
        if (bytes > rebuildCap) {
            break;
        }
    }
    co_return drawn;
}

} // namespace

JobTask<RepairResult> PdfService::rebuildFromPictures(CopyScopePtr scope, QString source, QString input,
                                                          ProgressCallback onProgress)
{
    const QString copy = co_await _copies.readable(scope, source);
    // Only a document that does not open is beyond repair; what fails while
    // its pages are drawn propagates.
    const auto opened = std::make_shared<bool>(false);
    const DocumentRead<DrawnPages> read = [opened, onProgress](std::shared_ptr<sheaf::Pdf>,
                                                                std::shared_ptr<sheaf::PdfDoc> doc) {
        *opened = true;
        return drawPages(std::move(doc), onProgress);
    };
    std::optional<DrawnPages> drawn;
    bool unopened = false;
    try {
        auto reading = readDocument(copy, read);
        DrawnPages pages = co_await std::move(reading);
        drawn = std::move(pages);
    } catch (const sheaf::PdfError&) {
        if (*opened) {
            throw;
        }
        unopened = true;
    }
    if (unopened || drawn->kept.isEmpty()) {
        throw expectedRepairError(currentL10n()->coreErrUnrecoverable());
    }
    const QList<PdfImagePage>& kept = drawn->kept;
    const int total = drawn->total;
    const bool encrypted = drawn->encrypted;
    const QString out = co_await output(input, QStringLiteral("repaired"));
    const QByteArray bytes = PdfImageWriter::build(kept);
    if (!encrypted) {
        co_await PdfOutputFrame::writeBytes(out, bytes, int(kept.size()));
    } else {
        const PdfOutputFrame::FileWriter pictures = [bytes](QString target) { return writeBytesInto(target, bytes); };
        co_await PdfOutputFrame::writeFile(out, protectedWriter(true, copy, pictures), int(kept.size()));
    }
    co_return RepairResult{out, int(kept.size()), true, total};
}

// --- Resize ------------------------------------------------------------------

std::optional<ResizeFit> PdfService::resizeFit(const sheaf::PdfPageInfo& page, bool keepOrientation, double width,
                                               double height)
{
    const auto [dw, dh] = repairPageSize(page);
    double tw = width;
    double th = height;
    if (keepOrientation && width != height && (dw > dh) != (width > height)) {
        std::swap(tw, th);
    }
    if (std::abs(dw - tw) < 1 && std::abs(dh - th) < 1) {
        return std::nullopt;
    }
    return ResizeFit{std::min(tw / dw, th / dh), tw, th};
}

double PdfService::resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                       bool keepOrientation)
{
    double smallest = 1;
    for (const sheaf::PdfPageInfo& page : pages) {
        if (const auto fit = resizeFit(page, keepOrientation, width, height)) {
            smallest = std::min(smallest, fit->scale);
        }
    }
    return smallest;
}

JobTask<ResizeResult> PdfService::resizePages(QString input, double width, double height, bool keepOrientation,
                                                  ProgressCallback onProgress)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = resizeIn(scope, input, width, height, keepOrientation, onProgress);
    auto scoped = endingScope(scope, std::move(work));
    co_return co_await std::move(scoped);
}

namespace {

using PageFits = QList<std::pair<int, ResizeFit>>;

// Every page that has a fit put on its new size, in order; pages without one
// stay as they are.
JobTask<void> fitPages(std::shared_ptr<sheaf::PdfEditor> editor, PageFits fits, int count,
                       ProgressCallback onProgress)
{
    qsizetype next = 0;
    for (int i = 0; i < count; ++i) {
        PdfOutputFrame::tick(onProgress, i, count);
        if (next < fits.size() && fits.at(next).first == i) {
            const ResizeFit fit = fits.at(next++).second;
            co_await editor->fitPage(i, fit.width, fit.height);
        }
    }
    PdfOutputFrame::tick(onProgress, count, count);
}

} // namespace

JobTask<ResizeResult> PdfService::resizeIn(CopyScopePtr scope, QString input, double width, double height, bool keep,
                                               ProgressCallback onProgress)
{
    co_await requireInput(input, true);
    if (width < 36 || height < 36) {
        throw expectedRepairError(currentL10n()->coreErrPageSizeMin());
    }
    const PdfInspection info = co_await inspectIn(scope, input);
    PageFits fits;
    for (int i = 0; i < info.pages.size(); ++i) {
        if (const auto fit = resizeFit(info.pages.at(i), keep, width, height)) {
            fits.append({i, *fit});
        }
    }
    if (fits.isEmpty()) {
        throw expectedRepairError(currentL10n()->coreErrAlreadySize());
    }
    const int count = info.pageCount;
    const QString copy = co_await _copies.readable(scope, input);
    const QString out = co_await output(input, QStringLiteral("resized"));
    const PdfOutputFrame::Mutation mutation = [fits, count, onProgress](std::shared_ptr<sheaf::PdfEditor> editor) {
        return fitPages(std::move(editor), fits, count, onProgress);
    };
    co_await PdfOutputFrame::editFrom(copy, out, mutation);
    const int resized = int(fits.size());
    co_return ResizeResult{out, count - resized, resized};
}

// --- Writing and assembling --------------------------------------------------

JobTask<void> PdfService::assembleInto(QString input, int count, std::shared_ptr<PageSpool> spool, QString target)
{
    if (spool->length() == count) {
        const auto pageAt = spooledPages(spool);
        co_await PdfImageWriter::writeFile(target, count, pageAt);
        co_return;
    }
    auto pdf = sheaf::Pdf::create();
    QStringList parts;
    std::exception_ptr failure;
    const QString copy = co_await _copies.readable(nullptr, input);
    try {
        int j = 0;
        while (j < count) {
            const bool spooled = spool->contains(j);
            int i = j + 1;
            while (i < count && spool->contains(i) == spooled) {
                ++i;
            }
            checkJobCancelled();
            const QString part = co_await exclusiveTemp(
                _storage, spooled ? QStringLiteral("new-pages") : QStringLiteral("kept-pages"), QStringLiteral("pdf"));
            parts.append(part);
            if (spooled) {
                const auto pageAt = spooledPages(spool, j);
                co_await PdfImageWriter::writeFile(part, i - j, pageAt);
            } else {
                QList<int> pages;
                for (int k = j; k < i; ++k) {
                    pages.append(k);
                }
                co_await extractToFile(pdf, copy, part, pages);
            }
            j = i;
        }
        checkJobCancelled();
        co_await mergeFiles(pdf, parts, target);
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

namespace {

// The pages of rebuilt, in place of every page of original, saved into target
// with original's encryption kept as it is (key, passwords, permissions).
// Redacting, the original's metadata and scripts go too, and the save must
// collect the unused objects: the replaced pages would otherwise stay in the
// file, unredacted, for anyone who reads its objects.
JobTask<void> transplant(QString original, QString rebuilt, QString target, bool redacting)
{
    auto pdf = sheaf::Pdf::create();
    std::shared_ptr<sheaf::PdfEditor> editor;
    std::shared_ptr<sheaf::FileSink> sink;
    std::exception_ptr failure;
    try {
        const auto source = std::make_shared<sheaf::FileSource>(original, QFileInfo(original).size());
        editor = co_await pdf->edit(source);
        const int before = co_await editor->pageCount();
        const auto pages = std::make_shared<sheaf::FileSource>(rebuilt, QFileInfo(rebuilt).size());
        co_await editor->mergeFrom(pages);
        const int after = co_await editor->pageCount();
        QList<int> kept;
        for (int i = before; i < after; ++i) {
            kept.append(i);
        }
        co_await editor->selectPages(kept);
        sheaf::PdfSaveOptions options;
        if (redacting) {
            co_await editor->sanitize();
            options.garbageRequired = true;
        }
        sink = co_await sheaf::FileSink::create(target);
        co_await editor->save(sink, options);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && sink) {
        co_await closeSinkQuietly(sink);
    }
    co_await PdfOutputFrame::disposeQuietly(editor);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

JobTask<void> writeProtected(StorageService* storage, QString original, PdfOutputFrame::FileWriter write,
                             QString target, bool redacting)
{
    const QString rebuilt = co_await exclusiveTemp(storage, QStringLiteral("rebuilt-pages"), QStringLiteral("pdf"));
    std::exception_ptr failure;
    try {
        co_await write(rebuilt);
        checkJobCancelled();
        co_await transplant(original, rebuilt, target, redacting);
    } catch (...) {
        failure = std::current_exception();
    }
    deleteQuietlyNow(rebuilt);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

PdfOutputFrame::FileWriter PdfService::protectedWriter(bool encrypted, QString original,
                                                       PdfOutputFrame::FileWriter write, bool redacting)
{
    if (!encrypted) {
        return write;
    }
    StorageService* storage = _storage;
    return [storage, original, write, redacting](QString target) {
        return writeProtected(storage, original, write, target, redacting);
    };
}

JobTask<void> PdfService::mergeFiles(std::shared_ptr<sheaf::Pdf> bridge, QStringList files, QString target)
{
    auto sink = co_await sheaf::FileSink::create(target);
    std::exception_ptr failure;
    try {
        QList<sheaf::DataSourcePtr> inputs;
        for (const QString& file : files) {
            inputs.append(std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size()));
        }
        co_await sheaf::PdfSugar::merge(bridge, inputs, sink);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeSinkQuietly(sink);
        std::rethrow_exception(failure);
    }
}

JobTask<void> PdfService::extractToFile(std::shared_ptr<sheaf::Pdf> bridge, QString source, QString target,
                                            QList<int> pages)
{
    auto sink = co_await sheaf::FileSink::create(target);
    std::exception_ptr failure;
    try {
        const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
        co_await sheaf::PdfStandalone::extractPages(bridge, input, sink, pages);
        co_await sink->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeSinkQuietly(sink);
        std::rethrow_exception(failure);
    }
}

} // namespace orvel
