// Repair and resize: repair may rebuild pages as pictures; resize scales each
// page's content onto its new size.
#include "services/pdf/pdf_repair.h"
#include "services/pdf/pdf_render.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/operation_error.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include "sheaf/io/file_source.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

// The start marker is looked for only in the first 4096 bytes. A file whose "%PDF-" comes later
// gets no range and is worked on as it is.
constexpr qint64 headSpan = 4096;
// Only the last MiB is searched for the end marker, so an older marker further up counts as none
// and the whole rest of the file is kept.
constexpr qint64 tailSpan = 1048576;
// Checked after a page is added, so the page that passes the cap is still kept and the sum can end
// above it by less than that one picture.
constexpr qint64 rebuildCap = 209715200; // 200 MiB of page JPEGs

AppException expectedRepairError(QString text) { return AppException(std::move(text), false); }

// Width and height as the page is displayed: a page of 595 x 842 with rotation 90 gives 842 x 595.
// Both the picture rebuild and the resize measure pages this way, so a turned page is not taken
// for its unturned shape.
std::pair<double, double> repairPageSize(const sheaf::PdfPageInfo& page)
{
    const bool sideways = page.rotation == 90 || page.rotation == 270;
    return sideways ? std::make_pair(page.height, page.width) : std::make_pair(page.width, page.height);
}

// An edit that changes nothing. Repair needs only the new writing of the file that editFrom does
// around it.
JobTask<void> keepAsItIs(std::shared_ptr<sheaf::PdfEditor>) { co_return; }

// Takes both arguments by value because a coroutine keeps its parameters in its own frame: the
// bytes stay alive until the write ends, even when the writer that started it is gone.
JobTask<void> writeBytesInto(QString target, QByteArray bytes) { co_await writeBytesAtomic(target, bytes); }

} // namespace

// --- Repair ------------------------------------------------------------------

std::optional<ByteRange> PdfRepair::tidyRange(const QString& file)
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
    // In a file shorter than tailSpan this is 0 and the tail is the whole file.
    const qint64 tailFrom = std::max<qint64>(n - tailSpan, 0);
    in.seek(tailFrom);
    const QByteArray tail = in.readAll();
    // The last marker counts, not the first: each incremental update of a PDF appends a section
    // with its own "%%EOF", and cutting at an earlier one would lose the later changes.
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    ByteRange range{start, n, eof < 0};
    if (eof >= 0) {
        // The 5 is the length of "%%EOF". Up to two line end bytes after it are kept too, so a
        // CRLF stays whole: with the marker at 995 of a small file, end is 1000, then 1002 after
        // "\r\n", and what follows is cut off.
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
    // Nothing to cut and nothing to add: no range, so the caller spares itself a copy.
    if (range.start == 0 && range.end == n && !range.addEof) {
        return std::nullopt;
    }
    return range;
}

void PdfRepair::copyRange(const QString& source, const QString& target, qint64 start, qint64 end, bool addEof)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !in.seek(start)) {
        throw OperationError("cannot copy the readable part of the file");
    }
    // Copies in pieces of at most 1 MiB, so the size of the file does not decide the memory used.
    // An empty read before left reaches 0 means the source ended early or failed; without that
    // check the loop would never end.
    qint64 left = end - start;
    while (left > 0) {
        const QByteArray chunk = in.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            throw OperationError("cannot copy the readable part of the file");
        }
        left -= chunk.size();
    }
    // The 7 is the length of the text written. Its leading line break puts the marker on a line of
    // its own, whatever the last byte copied was.
    if (addEof && out.write("\n%%EOF\n") != 7) {
        throw OperationError("cannot copy the readable part of the file");
    }
    // QFile buffers its writes, so a full disk may show only here; closing in the destructor would
    // lose that error.
    if (!out.flush()) {
        throw OperationError("cannot copy the readable part of the file");
    }
}

// One scope serves both attempts, the rewrite and the picture rebuild, since each asks for a
// readable copy through it. It is ended around the whole work, not between the two.
JobTask<RepairResult> PdfRepair::repair(QString input, ProgressCallback onProgress, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = repairIn(scope, input, onProgress, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

// Tries the gentle way first: cut stray bytes off, write the document anew, then check the result
// by inspecting it and drawing its first page. If a step of that fails, the pages are rebuilt as
// pictures. Failures are carried in exception_ptr variables because C++ allows no co_await inside
// a catch block, and the rebuild has to be awaited.
JobTask<RepairResult> PdfRepair::repairIn(CopyScopePtr scope, QString input, ProgressCallback onProgress,
                                          JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    QString source = input;
    std::optional<QString> trimmed;
    std::exception_ptr failure;
    RepairResult result;
    try {
        if (const auto range = tidyRange(input)) {
            // Set before copyRange runs, so a copy that fails halfway is still deleted below.
            trimmed =
                co_await exclusiveTemp(_context->storage(), QStringLiteral("repair-input"), QStringLiteral("pdf"));
            copyRange(input, *trimmed, range->start, range->end, range->addEof);
            source = *trimmed;
        }
        // Asked for with input, not source, which may be the temporary copy. It stands outside the
        // inner try: when no output can be had, the rebuild is not tried either.
        const QString out = co_await _context->output(input, QStringLiteral("repaired"), job);
        std::exception_ptr rewriteFailure;
        try {
            const QString copy = co_await _context->copies()->readable(scope, source, job);
            const PdfOutputFrame::Mutation unchanged = &keepAsItIs;
            JobTask<QString> rewriting =
                PdfOutputFrame::editFrom(copy, out, unchanged, std::nullopt, false, std::nullopt, job);
            co_await std::move(rewriting);
            const PdfInspection written = co_await _context->inspectIn(nullptr, out, job);
            // This error and the one for an undrawn page do not reach the caller: the catch below
            // takes them and they only lead on to the rebuild.
            if (written.pageCount < 1) {
                throw expectedRepairError(currentL10n()->coreErrNoPagesSurvived());
            }
            const auto first = co_await _render->renderPage(out, 0, 400, job);
            if (!first) {
                throw AppException(currentL10n()->coreErrNoPageDrawn(), true);
            }
            result = RepairResult{out, written.pageCount, false, written.pageCount};
        } catch (...) {
            rewriteFailure = std::current_exception();
        }
        if (rewriteFailure) {
            // The rewrite is removed before anything else happens, so neither a cancellation nor
            // the rebuild leaves a failed result behind.
            deleteQuietlyNow(out);
            // A cancellation must stop here; taken for a failed rewrite, it would start the far
            // longer picture rebuild.
            if (isCancellation(rewriteFailure)) {
                std::rethrow_exception(rewriteFailure);
            }
            result = co_await rebuildFromPictures(scope, source, input, onProgress, job);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only now, since the rewrite and the rebuild both read from the trimmed copy. It is deleted
    // after success and failure alike.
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
    // In page order, but with gaps: pages that failed or came after the cap are missing, so its
    // size can be below total.
    QList<PdfImagePage> kept;
    int total = 0;
    bool encrypted = false;
};

// Every page of doc as a picture until the pictures pass the cap; a page that
// cannot be drawn is skipped, a cancellation ends the drawing.
JobTask<DrawnPages> drawPages(std::shared_ptr<sheaf::PdfDoc> doc, ProgressCallback onProgress, JobContext job)
{
    DrawnPages drawn;
    drawn.total = doc->pageCount();
    drawn.encrypted = doc->isEncrypted();
    PdfOutputFrame::tick(job, onProgress, 0, drawn.total);
    qint64 bytes = 0;
    for (int i = 0; i < drawn.total; ++i) {
        const auto [width, height] = repairPageSize(doc->pages().value(i));
        std::exception_ptr pageFailure;
        try {
            const QList<BurnBox> noBurn;
            // At 160 dpi an A4 page 842 points long gets about 1871 pixels. The limit of 3200
            // pixels in rasterPage takes hold for sides above 1440 points.
            const RasterJobResult raster = co_await PdfRender::rasterPage(doc, i, width, height, noBurn, 160);
            PdfImagePage page;
            page.width = width;
            page.height = height;
            // DCTDecode is the PDF filter name for JPEG data. The raster's size is in pixels,
            // while the page around it keeps its size in points.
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
        // Skipped pages count as well, so a document with undrawable pages still reaches its
        // total.
        PdfOutputFrame::tick(job, onProgress, i + 1, drawn.total);
        if (bytes > rebuildCap) {
            break;
        }
    }
    co_return drawn;
}

} // namespace

JobTask<RepairResult> PdfRepair::rebuildFromPictures(CopyScopePtr scope, QString source, QString input,
                                                     ProgressCallback onProgress, JobContext job)
{
    const QString copy = co_await _context->copies()->readable(scope, source, job);
    // Only a document that does not open is beyond repair; what fails while
    // its pages are drawn propagates.
    const auto opened = std::make_shared<bool>(false);
    // The flag is shared because the lambda may be copied on its way; each copy then sets the same
    // bool. It is set before drawing starts, which lets the catch below tell a failed open from a
    // failed page.
    const DocumentRead<DrawnPages> read = [opened, onProgress, job](std::shared_ptr<sheaf::Pdf>,
                                                                    std::shared_ptr<sheaf::PdfDoc> doc) {
        *opened = true;
        return drawPages(std::move(doc), onProgress, job);
    };
    std::optional<DrawnPages> drawn;
    bool unopened = false;
    try {
        auto reading = readDocument(copy, read, true, job);
        DrawnPages pages = co_await std::move(reading);
        drawn = std::move(pages);
    } catch (const sheaf::PdfError&) {
        if (*opened) {
            throw;
        }
        unopened = true;
    }
    // The order matters: drawn is empty when the document did not open, so unopened has to be
    // tested before it is read.
    if (unopened || drawn->kept.isEmpty()) {
        throw expectedRepairError(currentL10n()->coreErrUnrecoverable());
    }
    const QList<PdfImagePage>& kept = drawn->kept;
    const int total = drawn->total;
    const bool encrypted = drawn->encrypted;
    const QString out = co_await _context->output(input, QStringLiteral("repaired"), job);
    const QByteArray bytes = PdfImageWriter::build(kept);
    // The pictures form a new document without encryption, so for an encrypted source the write
    // goes through protectedWriter, which is given the source's copy.
    if (!encrypted) {
        co_await PdfOutputFrame::writeBytes(out, bytes, int(kept.size()), job);
    } else {
        const PdfOutputFrame::FileWriter pictures = [bytes](QString target) { return writeBytesInto(target, bytes); };
        const PdfOutputFrame::FileWriter write = _context->protectedWriter(true, copy, pictures, false, job);
        co_await PdfOutputFrame::writeFile(out, write, int(kept.size()), job);
    }
    // Of 10 pages with 2 that could not be drawn, this reports 8 pages, rasterized, of a total of
    // 10.
    co_return RepairResult{out, int(kept.size()), true, total};
}

// --- Resize ------------------------------------------------------------------

std::optional<ResizeFit> PdfRepair::resizeFit(const sheaf::PdfPageInfo& page, bool keepOrientation, double width,
                                              double height)
{
    const auto [dw, dh] = repairPageSize(page);
    double tw = width;
    double th = height;
    // Swaps the target when page and target lie differently: a page of 842 x 595 with a target of
    // 595 x 842 gets 842 x 595 and so needs no fit. A square target has nothing to swap; a square
    // page counts as upright.
    if (keepOrientation && width != height && (dw > dh) != (width > height)) {
        std::swap(tw, th);
    }
    // Differences below one point in both directions count as the same size, which absorbs rounded
    // page sizes.
    if (std::abs(dw - tw) < 1 && std::abs(dh - th) < 1) {
        return std::nullopt;
    }
    // The smaller ratio lets the whole page fit: 612 x 792 onto 595 x 842 gives min(0.972, 1.063)
    // = 0.972.
    return ResizeFit{std::min(tw / dw, th / dh), tw, th};
}

double PdfRepair::resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                      bool keepOrientation)
{
    // Starting at 1 means enlarged pages do not show: the result is below 1 only if some page
    // shrinks, and an empty list gives 1. An 842 x 1191 page put on 595 x 842 gives about 0.707.
    double smallest = 1;
    for (const sheaf::PdfPageInfo& page : pages) {
        if (const auto fit = resizeFit(page, keepOrientation, width, height)) {
            smallest = std::min(smallest, fit->scale);
        }
    }
    return smallest;
}

JobTask<ResizeResult> PdfRepair::resizePages(QString input, double width, double height, bool keepOrientation,
                                             ProgressCallback onProgress, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = resizeIn(scope, input, width, height, keepOrientation, onProgress, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

namespace {

using PageFits = QList<std::pair<int, ResizeFit>>;

// Every page that has a fit put on its new size, in order; pages without one
// stay as they are.
JobTask<void> fitPages(std::shared_ptr<sheaf::PdfEditor> editor, PageFits fits, int count, ProgressCallback onProgress,
                       JobContext job)
{
    // Walks fits alongside the pages, so it relies on ascending page numbers without repeats, as
    // resizeIn builds them. An entry out of order would block all those after it.
    qsizetype next = 0;
    for (int i = 0; i < count; ++i) {
        PdfOutputFrame::tick(job, onProgress, i, count);
        if (next < fits.size() && fits.at(next).first == i) {
            const ResizeFit fit = fits.at(next++).second;
            co_await editor->fitPage(i, fit.width, fit.height);
        }
    }
    PdfOutputFrame::tick(job, onProgress, count, count);
}

} // namespace

JobTask<ResizeResult> PdfRepair::resizeIn(CopyScopePtr scope, QString input, double width, double height, bool keep,
                                          ProgressCallback onProgress, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, true, job);
    // Sizes are in points, 72 to the inch, so the least side is half an inch.
    if (width < 36 || height < 36) {
        throw expectedRepairError(currentL10n()->coreErrPageSizeMin());
    }
    const PdfInspection info = co_await _context->inspectIn(scope, input, job);
    PageFits fits;
    for (int i = 0; i < info.pages.size(); ++i) {
        if (const auto fit = resizeFit(info.pages.at(i), keep, width, height)) {
            fits.append({i, *fit});
        }
    }
    // Refused before an output is asked for, so a document that already has the size leaves no
    // second file.
    if (fits.isEmpty()) {
        throw expectedRepairError(currentL10n()->coreErrAlreadySize());
    }
    const int count = info.pageCount;
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const QString out = co_await _context->output(input, QStringLiteral("resized"), job);
    // Captures by value, as the edit runs later inside editFrom; fitPages then holds its own
    // copies in its frame.
    const PdfOutputFrame::Mutation mutation = [fits, count, onProgress, job](std::shared_ptr<sheaf::PdfEditor> editor) {
        return fitPages(std::move(editor), fits, count, onProgress, job);
    };
    co_await PdfOutputFrame::editFrom(copy, out, mutation, std::nullopt, false, std::nullopt, job);
    const int resized = int(fits.size());
    // With 10 pages and 3 fits this reports 7 kept and 3 resized.
    co_return ResizeResult{out, count - resized, resized};
}

} // namespace orvel
