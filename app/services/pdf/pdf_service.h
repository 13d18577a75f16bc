#pragma once
// PdfService: the one facade for work on PDF files. Every operation follows
// one frame: its inputs are checked, read through readable copies (see
// ReadableCopies), worked on through a bridge of its own that is disposed
// when the operation ends, and written through PdfOutputFrame: staged beside
// the output, verified, and only then renamed to it. On failure no staging
// file and no output remain. Main thread only; the page-tree repair and the
// raster work run in background workers.
//
// The operations live in their groups (PdfPages, PdfText, PdfRedraw,
// PdfConvert, PdfDecorations, PdfRepair, PdfRender, PdfCompress), which share
// one PdfOperationContext; this class only hands each call to its group.
//
// Every operation takes the job it works for as its last parameter
// (JobContext job): its input checks (the preflight question), its
// cancellation (checked between steps, and followed by every engine request
// it makes: its sessions are opened with the job's token), the passwords the
// user gave for its inputs, and its outputs (recorded into the job, so a
// failed job's files go). The reads a preview or a viewer makes outside any
// job default to none.
#include "models/size_change.h"
#include "services/jobs/job_context.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/page_number_style.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_compress.h"
#include "services/pdf/pdf_convert.h"
#include "services/pdf/pdf_decorations.h"
#include "services/pdf/pdf_operation_context.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_pages.h"
#include "services/pdf/pdf_redraw.h"
#include "services/pdf/pdf_render.h"
#include "services/pdf/pdf_repair.h"
#include "services/pdf/pdf_stamp.h"
#include "services/pdf/pdf_text.h"
#include "services/pdf/readable_copies.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "sheaf/ops/pdf.h"

namespace orvel {

class ImageService;
class StorageService;
class PdfReader;

class PdfService {
public:
    PdfService(StorageService* storage, ImageService* images);
    ~PdfService();
    PdfService(const PdfService&) = delete;
    PdfService& operator=(const PdfService&) = delete;

    StorageService* storage() const { return _context.storage(); }
    ImageService* images() const { return _context.images(); }

    JobTask<PdfInspection> inspect(QString input, JobContext job = {});
    // Whether file opens with password (none: without one). A failure that is
    // not about the password counts as opening: the operation that reads the
    // file reports it. An operation given a job that holds the password of
    // its input (JobContext::withPasswords) reads it as if it had none.
    static JobTask<PasswordCheck> checkPassword(QString file, std::optional<QString> password = std::nullopt,
                                                JobContext job = {});

    // Compression at quality (clamped to CompressPdfRequest's range), and down a ladder of
    // qualities toward targetBytes; see pdf_compress.cpp.
    JobTask<SizeChange> compress(QString input, int quality, JobContext job);
    JobTask<SizeChange> compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                         ProgressCallback onProgress, JobContext job);

    // The selected pages of input as PNG images, in page order, each within
    // maxWidth by 1.5 x maxWidth pixels; a page the engine draws nothing of
    // is left out. Nothing is done until the stream is first awaited; then it
    // opens its own readable copy and bridge (without a password; in a job
    // that holds input's password, a copy without the encryption), calls
    // onOpened with the page count once the document is open and releases
    // everything when it ends, fails or its listener drops it (then in the
    // background; no further page is asked for). With a job, its
    // cancellation ends it with JobCancelled before the next page; an engine error (a
    // locked or damaged file, a page that cannot be drawn) ends it with that
    // error.
    QCoro::AsyncGenerator<QByteArray> renderPages(QString input, int maxWidth,
                                                  sheaf::PdfPages pages = sheaf::PdfPagesAll{},
                                                  std::function<void(int)> onOpened = {}, JobContext job = {});
    // PNG of one page within maxWidth by 1.5 x maxWidth pixels; none when the
    // engine rendered nothing.
    JobTask<std::optional<QByteArray>> renderPage(QString input, int pageIndex, int maxWidth, JobContext job = {});
    JobTask<std::shared_ptr<PdfReader>> openReader(QString input, std::optional<QString> password = std::nullopt,
                                                   ReaderPageFacts facts = ReaderPageFacts::atOpen,
                                                   std::optional<ReaderFirstPage> firstPage = std::nullopt,
                                                   JobContext job = {});
    // Every page as a PNG file in the library folder "Images".
    JobTask<QStringList> pdfToImages(QString input, ProgressCallback onProgress, JobContext job);

    // A DOCX, XLSX or PPTX file converted by the engine into a PDF at target
    // (its folder made as needed), staged beside it and verified; target is a
    // shared output and is left alone on failure. Refuses legacy and other
    // formats, a missing source and one of 3 bytes or less (AppException).
    JobTask<QString> officeToPdfAt(QString source, QString target, JobContext job = {});
    // The XLSX workbook source as the office suite saves it, written to
    // target: the formulas source holds no value for carry the value the
    // suite computed. source is only read. Fails as officeToPdfAt does.
    JobTask<QString> recalculatedWorkbookAt(QString source, QString target, JobContext job = {});

    // --- Page sets (pdf_pages.cpp) ---------------------------------------------
    // One file per pagesPerFile pages, suffixes "part1", "part2", ...
    JobTask<QStringList> split(QString input, ProgressCallback onProgress, int pagesPerFile, JobContext job);
    // The files in order, named after the first with "merged".
    JobTask<QString> merge(QStringList files, JobContext job);
    // A new document of the 0-based pages in order (repeats allowed), with
    // turns: position in the new document -> degrees added to its rotation.
    JobTask<QString> rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix, JobContext job);
    // Every page, or the listed ones, turned by degrees (a multiple of 90).
    JobTask<QString> rotate(QString input, int degrees, std::optional<QList<int>> pages, JobContext job);
    JobTask<QString> oddOrEvenPages(QString input, bool odd, JobContext job);
    JobTask<QString> extractPages(QString input, QList<int> pages, QString suffix, JobContext job);
    JobTask<QString> reversePages(QString input, JobContext job);
    // Pages at least 99.95 % white are removed; refuses when none or all are.
    JobTask<BlankPageResult> removeBlankPages(QString input, ProgressCallback onProgress, JobContext job);
    // Refuses to delete every page.
    JobTask<QString> deletePages(QString input, QList<int> pages, JobContext job);
    // Form fields and annotations drawn into the page content.
    JobTask<QString> flatten(QString input, JobContext job);

    // --- Text, forms and search (pdf_text.cpp) -----------------------------------
    JobTask<QList<sheaf::PdfFormField>> formFields(QString input, JobContext job = {});
    // Values in order: a bool ticks a checkbox, anything else is its text form.
    JobTask<QString> fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten, JobContext job);
    // One text per page, in page order.
    JobTask<QStringList> pageTexts(QString input, ProgressCallback onProgress, JobContext job = {});
    JobTask<QList<TextHit>> findText(QString input, QString query, JobContext job = {});
    // One list of runs per page, from the first page on.
    JobTask<QString> addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage, JobContext job);
    JobTask<QString> scrubMetadata(QString input, JobContext job);
    // PDF/A, conformance level 1.
    JobTask<QString> toPdfA(QString input, JobContext job);

    // --- Pages redrawn as pictures (pdf_redraw.cpp) -------------------------------
    // The marked pages become pictures with black boxes burnt in; metadata,
    // scripts and embedded files are removed from the result.
    JobTask<RedactionResult> redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress,
                                    JobContext job);
    // Every colour of every page turned to grey; text, vectors and images
    // (at their resolution) stay as they were.
    JobTask<QString> grayscale(QString input, ProgressCallback onProgress, JobContext job);

    // --- Conversions (pdf_convert.cpp, pdf_office.cpp) ---------------------------
    // One image per A4 page, in order.
    JobTask<QString> imagesToPdf(QStringList images, ImagesToPdfOptions options, JobContext job);
    static ImagePageLayout imagePageLayout(int width, int height);
    // A DOCX, XLSX or PPTX file as a new PDF in "PDFs", named after it.
    JobTask<QString> officeToPdf(QString document, sheaf::WarningsCallback onWarnings, JobContext job);
    // The office format of file by its extension; refuses legacy and other
    // formats, a missing file and one of 3 bytes or less (AppException).
    static sheaf::PdfDocumentFormat officeFormatOf(const QString& file);
    // The PDF as a new document of format in "Exports".
    JobTask<QString> pdfToOffice(QString input, sheaf::PdfDocumentFormat format, sheaf::WarningsCallback onWarnings,
                                 bool keepLayout, JobContext job);
    // Every embedded image as a file in "Images", in the engine's order.
    JobTask<QStringList> extractEmbeddedImages(QString input, ProgressCallback onProgress, JobContext job);

    // --- Stamps, page decorations and passwords (pdf_stamp.cpp, pdf_decorations.cpp)
    // The output is named after nameFrom when given (a visible name for an
    // input that is a hidden working copy), else after input.
    JobTask<QString> stamp(QString input, QList<PdfStamp> stamps, QString suffix, QString nameFrom, JobContext job);
    JobTask<QString> cropMargins(QString input, double margin, JobContext job);
    JobTask<QString> imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin, double opacity,
                                    double width, JobContext job);
    JobTask<QString> textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled, double fontSize,
                                   double opacity, double rotation, JobContext job);
    JobTask<QString> pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix, int firstNumber,
                                 double fontSize, PageNumberStyle style, JobContext job);
    JobTask<QString> protect(QString input, QString password, JobContext job);
    JobTask<QString> unlock(QString input, QString password, JobContext job);

    // --- Repair and resize (pdf_repair.cpp) -------------------------------------
    // The repair operation: trimmed junk, a mended page tree, an engine
    // rewrite, and at last a rebuild from pictures of the pages.
    JobTask<RepairResult> repair(QString input, ProgressCallback onProgress, JobContext job);
    // Each page not of the target size gets its content, as it is, scaled to
    // fit and centred on a page of that size.
    JobTask<ResizeResult> resizePages(QString input, double width, double height, bool keepOrientation,
                                      ProgressCallback onProgress, JobContext job);
    // The smallest scale the pages' content gets at that size (1 when none shrinks).
    static double resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                      bool keepOrientation);

private:
    PdfOperationContext _context;
    PdfPages _pages;
    PdfText _text;
    PdfRedraw _redraw;
    PdfConvert _convert;
    PdfDecorations _decorations;
    PdfRender _render;
    PdfRepair _repair;
    PdfCompress _compress;
};

} // namespace orvel
