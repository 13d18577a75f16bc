#pragma once
// PdfService: the one facade for work on PDF files. Every operation follows
// one frame: its inputs are checked, read through readable copies (see
// ReadableCopies), worked on through a bridge of its own that is disposed
// when the operation ends, and written through PdfOutputFrame: staged beside
// the output, verified, and only then renamed to it. On failure no staging
// file and no output remain. Main thread only; the page-tree repair and the
// raster work run in background workers.
#include "models/size_change.h"
#include "services/jobs/job_context.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/page_number_style.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_repair.h"
#include "services/pdf/pdf_stamp.h"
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
class PageSpool;

struct PdfInspection {
    int pageCount = 0;
    QString version;
    bool isEncrypted = false;
    // What the owner allows; present only for an encrypted document.
    std::optional<sheaf::PdfPermissions> permissions;
    QList<sheaf::PdfPageInfo> pages;
    std::optional<QString> title, author, subject, keywords, creator, producer;
};

// A search hit: its page and its box as fractions of the displayed page.
struct TextHit {
    int page = 0;
    BurnBox box;
};

// Recognised text for the invisible layer; its box in points of the page as
// displayed, from the top-left corner.
struct HiddenTextRun {
    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// A hit's rectangle (user space) padded by 1.5 points, as a box of the
// displayed page with the given rotation.
BurnBox displayedHitBox(const sheaf::PdfRect& hit, const sheaf::PdfRect& mediaBox, int rotation);

// What removing blank pages made and how many pages went.
struct BlankPageResult {
    QString file;
    int removed = 0;
};

// What a redaction burnt in: boxes, the new file and the pages made pictures.
struct RedactionResult {
    int boxes = 0;
    QString file;
    int pages = 0;
};

// Boxes to burn in, by 0-based page, in the order the pages are worked on.
using RedactionBoxes = QList<std::pair<int, QList<BurnBox>>>;

// Where imagesToPdf writes: at a given file, or a new one named name in the
// library folder; each image capped to maxLongSide pixels when given. With
// onLeftOut, an image that does not decode or is over the image engine's
// limits is left out and reported with the reason, and the others still
// become pages (the run fails only when none is left); without it, such an
// image fails the run.
struct ImagesToPdfOptions {
    std::optional<QString> at;
    QString folder = QStringLiteral("PDFs");
    std::optional<int> maxLongSide;
    QString name;
    std::function<void(const QString& image, const QString& reason)> onLeftOut;
};

// Whether a password (or none) lets a file be read: passes also when the
// file fails for another reason.
enum class PasswordCheck { passes, needsPassword, wrongPassword };

// One image on an A4 page (points): the page's size and where the image goes.
struct ImagePageLayout {
    double pageWidth = 0;
    double pageHeight = 0;
    PageRect image;
};

class PdfService {
public:
    PdfService(StorageService* storage, ImageService* images);
    ~PdfService();

    StorageService* storage() const { return _storage; }
    ImageService* images() const { return _images; }

    JobTask<PdfInspection> inspect(QString input);
    // Whether file opens with password (none: without one). A failure that is
    // not about the password counts as opening: the operation that reads the
    // file reports it. An operation run in a job that holds the password of
    // its input (setJobPasswords) reads it as if it had none.
    static JobTask<PasswordCheck> checkPassword(QString file, std::optional<QString> password = std::nullopt);

    // Compression at quality (clamped to 30..95), and down a ladder of
    // qualities toward targetBytes; see pdf_compress.cpp.
    JobTask<SizeChange> compress(QString input, int quality);
    JobTask<SizeChange> compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                             ProgressCallback onProgress);

    // PNG of one page within maxWidth by 1.5 x maxWidth pixels; none when the
    // engine rendered nothing.
    JobTask<std::optional<QByteArray>> renderPage(QString input, int pageIndex, int maxWidth);
    JobTask<std::shared_ptr<PdfReader>> openReader(QString input, std::optional<QString> password = std::nullopt);
    // Every page as a PNG file in the library folder "Images".
    JobTask<QStringList> pdfToImages(QString input, ProgressCallback onProgress);

    // A DOCX, XLSX or PPTX file converted by the engine into a PDF at target
    // (its folder made as needed), staged beside it and verified; target is a
    // shared output and is left alone on failure. Refuses legacy and other
    // formats, a missing source and one of 3 bytes or less (AppException).
    JobTask<QString> officeToPdfAt(QString source, QString target);
    // The XLSX workbook source as the office suite saves it, written to
    // target: the formulas source holds no value for carry the value the
    // suite computed. source is only read. Fails as officeToPdfAt does.
    JobTask<QString> recalculatedWorkbookAt(QString source, QString target);

    // --- Page sets (pdf_pages.cpp) ------------------------------------------------
    // One file per pagesPerFile pages, suffixes "part1", "part2", ...
    JobTask<QStringList> split(QString input, ProgressCallback onProgress, int pagesPerFile);
    // The files in order, named after the first with "merged".
    JobTask<QString> merge(QStringList files);
    // A new document of the 0-based pages in order (repeats allowed), with
    // turns: position in the new document -> degrees added to its rotation.
    JobTask<QString> rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix);
    // Every page, or the listed ones, turned by degrees (a multiple of 90).
    JobTask<QString> rotate(QString input, int degrees, std::optional<QList<int>> pages = std::nullopt);
    JobTask<QString> oddOrEvenPages(QString input, bool odd);
    JobTask<QString> extractPages(QString input, QList<int> pages, QString suffix);
    JobTask<QString> reversePages(QString input);
    // Pages at least 99.95 % white are removed; refuses when none or all are.
    JobTask<BlankPageResult> removeBlankPages(QString input, ProgressCallback onProgress);
    // Refuses to delete every page.
    JobTask<QString> deletePages(QString input, QList<int> pages);
    // Form fields and annotations drawn into the page content.
    JobTask<QString> flatten(QString input);

    // --- Text, forms and search (pdf_text.cpp) -----------------------------------
    JobTask<QList<sheaf::PdfFormField>> formFields(QString input);
    // Values in order: a bool ticks a checkbox, anything else is its text form.
    JobTask<QString> fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten);
    // One text per page, in page order.
    JobTask<QStringList> pageTexts(QString input, ProgressCallback onProgress);
    JobTask<QList<TextHit>> findText(QString input, QString query);
    // One list of runs per page, from the first page on.
    JobTask<QString> addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage);
    JobTask<QString> scrubMetadata(QString input);
    // PDF/A, conformance level 1.
    JobTask<QString> toPdfA(QString input);

    // --- Pages redrawn as pictures (pdf_redraw.cpp) -------------------------------
    // The marked pages become pictures with black boxes burnt in; metadata,
    // scripts and embedded files are removed from the result.
    JobTask<RedactionResult> redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress);
    // Every colour of every page turned to grey; text, vectors and images
    // (at their resolution) stay as they were.
    JobTask<QString> grayscale(QString input, ProgressCallback onProgress);

    // --- Conversions (pdf_convert.cpp, pdf_office.cpp) ---------------------------
    // One image per A4 page, in order.
    JobTask<QString> imagesToPdf(QStringList images, ImagesToPdfOptions options);
    static ImagePageLayout imagePageLayout(int width, int height);
    // A DOCX, XLSX or PPTX file as a new PDF in "PDFs", named after it.
    JobTask<QString> officeToPdf(QString document, sheaf::WarningsCallback onWarnings = {});
    // The office format of file by its extension; refuses legacy and other
    // formats, a missing file and one of 3 bytes or less (AppException).
    static sheaf::PdfDocumentFormat officeFormatOf(const QString& file);
    // The PDF as a new document of format in "Exports".
    JobTask<QString> pdfToOffice(QString input, sheaf::PdfDocumentFormat format, sheaf::WarningsCallback onWarnings,
                                     bool keepLayout = true);
    static JobTask<void> verifyOffice(QString file);
    // Every embedded image as a file in "Images", in the engine's order.
    JobTask<QStringList> extractEmbeddedImages(QString input, ProgressCallback onProgress);

    // --- Stamps, page decorations, passwords, repair and resize ----------------
    // (pdf_stamp.cpp, pdf_decorations.cpp, pdf_repair.cpp)
    // The output is named after nameFrom when given (a visible name for an
    // input that is a hidden working copy), else after input.
    JobTask<QString> stamp(QString input, QList<PdfStamp> stamps, QString suffix = QStringLiteral("signed"),
                           QString nameFrom = {});
    static JobTask<PageRect> visibleBoxOf(std::shared_ptr<sheaf::PdfEditor> editor, int page);
    // Draws image at rect (fractions, clamped) counter-turned against the
    // page's rotation; turned copies are kept in cache for the operation.
    JobTask<void> placeImage(std::shared_ptr<sheaf::PdfEditor> editor, int page, QString image, PageRect rect,
                                 int rotation, double opacity, std::shared_ptr<TurnedImages> cache, PageRect box);
    JobTask<QString> cropMargins(QString input, double margin);
    JobTask<QString> imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin,
                                        double opacity, double width);
    JobTask<QString> textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled,
                                       double fontSize, double opacity, double rotation);
    JobTask<QString> pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix,
                                     int firstNumber, double fontSize, PageNumberStyle style);
    JobTask<QString> protect(QString input, QString password);
    JobTask<QString> unlock(QString input, QString password);
    // The repair operation: trimmed junk, a mended page tree, an engine
    // rewrite, and at last a rebuild from pictures of the pages.
    JobTask<RepairResult> repair(QString input, ProgressCallback onProgress);
    // Each page not of the target size gets its content, as it is, scaled to
    // fit and centred on a page of that size.
    JobTask<ResizeResult> resizePages(QString input, double width, double height, bool keepOrientation,
                                          ProgressCallback onProgress);
    static double resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                      bool keepOrientation);
    static std::optional<ResizeFit> resizeFit(const sheaf::PdfPageInfo& page, bool keepOrientation, double width,
                                              double height);
    static std::optional<ByteRange> tidyRange(const QString& file);
    static void copyRange(const QString& source, const QString& target, qint64 start, qint64 end, bool addEof);
    // The document of count pages: spooled pages as new images, the others
    // copied from input.
    JobTask<void> assembleInto(QString input, int count, std::shared_ptr<PageSpool> spool, QString target);
    // write as it is, or for an encrypted original (opened without a password:
    // an owner password only) the pages it writes moved into the original's
    // own encryption, so that the protection stays. redacting: nothing of the
    // original's pages, metadata or scripts may stay in the output.
    PdfOutputFrame::FileWriter protectedWriter(bool encrypted, QString original, PdfOutputFrame::FileWriter write,
                                               bool redacting = false);
    static JobTask<void> mergeFiles(std::shared_ptr<sheaf::Pdf> bridge, QStringList files, QString target);
    static JobTask<void> extractToFile(std::shared_ptr<sheaf::Pdf> bridge, QString source, QString target,
                                           QList<int> pages);
    // --- end of stamps, decorations, passwords, repair and resize ---------------

    // --- For the operations and their tests ------------------------------------
    static JobTask<void> requireInput(QString input, bool pageByPage = false);
    static JobTask<std::optional<qint64>> pagesOf(QString file);
    // inspect within scope (a new one, ended here, when null).
    JobTask<PdfInspection> inspectIn(CopyScopePtr scope, QString input);
    JobTask<QString> output(QString input, QString suffix);
    static PdfInspection inspectionOf(const sheaf::PdfDoc& doc);
    // One page at dpi (its longer side at most 3200 pixels) as a JPEG made in a
    // background worker; width and height are the displayed size in points.
    static JobTask<RasterJobResult> rasterPage(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                                   double height, QList<BurnBox> burn = {}, int dpi = 200,
                                                   bool gray = false);
    // The page rendered as rasterPage renders it, with what its worker needs:
    // a caller that spools many pages renders the next one while workers
    // burn and encode the ones before.
    static JobTask<RasterJobMessage> rasterInput(std::shared_ptr<sheaf::PdfDoc> doc, int pageIndex, double width,
                                                 double height, QList<BurnBox> burn, int dpi);

private:
    struct SplitRun;
    // The document renderPage drew from last, kept open for a while so that
    // the next page of it (or the same page again) reuses its decoded images
    // and fonts instead of opening the file again. Renders hold it, not the
    // service: a render still running when the service goes finds it closed.
    struct RecentDocument;
    // A reader over input: the recent one while input is unchanged, else a
    // new one (kept as the recent one unless it reads a repaired copy).
    static JobTask<std::shared_ptr<PdfReader>> readerForRender(
        std::shared_ptr<RecentDocument> recent, ReadableCopies* copies, QString input);
    static void forgetRecent(const std::shared_ptr<RecentDocument>& recent, std::shared_ptr<PdfReader> reader);
    // Disposes reader once the renders asked of it have ended (a dispose
    // turns those still queued into nothing).
    static JobTask<void> disposeWhenDone(std::shared_ptr<PdfReader> reader);
    // One worker of a split: opens an editor when given none (an unencrypted
    // input) and writes parts from it until none is left or a worker failed.
    JobTask<void> writeParts(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                             std::shared_ptr<SplitRun> run);
    // Takes the split's next part until none is left or a worker failed;
    // editor is null for an encrypted input.
    JobTask<void> writePartsFrom(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                                 std::shared_ptr<SplitRun> run);
    static JobTask<PdfInspection> inspectCopy(QString copy);
    // The page count of copy, through a bridge of its own, without the facts
    // of each page.
    static JobTask<int> pageCountOfCopy(QString copy);
    JobTask<QString> rebuildFrom(QString input, QString copy, QList<int> order, QMap<int, int> turns, QString suffix);
    // The given pages of copy, in order, as the new document out; an
    // encrypted copy's protection stays (see protectedWriter).
    JobTask<QString> writeExtracted(QString copy, QString out, QList<int> pages);
    // The files merged into out, in original's protection when encrypted.
    JobTask<QString> writeMerged(QString original, bool encrypted, QString out, QStringList files, int pages);
    using OnCopy = std::function<JobTask<QString>(QString copy, QString out)>;
    // work on input's readable copy and a new output named with suffix.
    JobTask<QString> intoNewOutput(QString input, QString suffix, OnCopy work);
    JobTask<QString> intoOutput(QString input, QString copy, QString suffix, OnCopy work);
    // input's readable copy edited into a new output named with suffix.
    JobTask<QString> editIn(QString input, QString suffix, PdfOutputFrame::Mutation mutation);
    using WriteBodyFrom = std::function<PdfOutputFrame::WriteBody(QString copy)>;
    // A new output named with suffix, written from input's readable copy.
    JobTask<QString> writeOne(QString input, QString suffix, WriteBodyFrom body, std::optional<int> pages);
    JobTask<std::pair<QString, std::pair<bool, qint64>>> compressIn(CopyScopePtr scope, QString input, int quality);
    JobTask<SizeChange> compressToTargetFrom(QString input, QString readable, qint64 targetBytes,
                                                 bool allowBelowFloor, ProgressCallback onProgress, CopyScopePtr scope);

    JobTask<QString> stampIn(CopyScopePtr scope, QString input, QList<PdfStamp> stamps, QString suffix,
                             QString nameFrom);
    JobTask<void> placeAll(std::shared_ptr<sheaf::PdfEditor> editor, QList<PdfStamp> stamps,
                               std::shared_ptr<QMap<QString, std::shared_ptr<TurnedImages>>> caches,
                               QList<sheaf::PdfPageInfo> pages);
    JobTask<QString> imageWatermarkIn(CopyScopePtr scope, QString input, QString logo, sheaf::PdfCorner corner,
                                          double margin, double opacity, double width);
    JobTask<QString> cropIn(CopyScopePtr scope, QString input, double margin);
    JobTask<void> placeLogo(std::shared_ptr<sheaf::PdfEditor> editor, QList<sheaf::PdfPageInfo> pages, QString logo,
                                double ratio, sheaf::PdfCorner corner, double margin, double opacity, double width,
                                std::shared_ptr<TurnedImages> cache);
    JobTask<QString> numberIn(CopyScopePtr scope, QString input, QString out, sheaf::PdfCorner corner,
                                  int firstPage, QString prefix, int firstNumber, double fontSize,
                                  PageNumberStyle style);
    using SourceBody = std::function<sheaf::PdfTask<void>(std::shared_ptr<sheaf::Pdf>, sheaf::DataSourcePtr,
                                                          sheaf::DataSinkPtr)>;
    // The engine rewrites the readable copy of input into a new "suffix" file.
    JobTask<QString> rewriteWith(QString input, QString suffix, SourceBody rewrite);
    JobTask<RepairResult> repairIn(CopyScopePtr scope, QString input, ProgressCallback onProgress);
    JobTask<RepairResult> rebuildFromPictures(CopyScopePtr scope, QString source, QString input,
                                                  ProgressCallback onProgress);
    JobTask<RedactionResult> redactIn(CopyScopePtr scope, QString input, RedactionBoxes boxesByPage,
                                          ProgressCallback onProgress);
    JobTask<QString> grayscaleIn(CopyScopePtr scope, QString input, ProgressCallback onProgress);
    // source edited into output with its metadata, scripts and embedded files removed.
    static JobTask<QString> writeScrubbed(QString source, QString output);
    JobTask<QStringList> extractImagesIn(CopyScopePtr scope, QString input, ProgressCallback onProgress);
    JobTask<ResizeResult> resizeIn(CopyScopePtr scope, QString input, double width, double height, bool keep,
                                       ProgressCallback onProgress);

    StorageService* _storage;
    ImageService* _images;
    ReadableCopies _copies;
    std::shared_ptr<RecentDocument> _recent;
};

} // namespace orvel
