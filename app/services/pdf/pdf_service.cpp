/*
 * Gives callers one object for the PDF operations and passes each call to the part that carries it
 * out: page sets, text, redrawing, conversion, decorations, rendering, repair or compression. The
 * parts work on one shared context, and repair also draws through the render part. No method here
 * is a coroutine: arguments come by value, are moved on, and the part's own task or generator is
 * returned for the caller to await. Checks, errors, progress and cancellation therefore belong to
 * the parts, and a change of behaviour belongs there too. A few calls go to static functions and
 * use no state of the service.
 */
#include "services/pdf/pdf_service.h"

namespace orvel {

// Each part gets the address of the same _context, and _repair that of _render as well, to check a
// rewrite by drawing its first page. These addresses point into this object, so it must stay in
// place while the parts are used. Members are built in the order the class declares them, not the
// order of this list; _repair merely stores its two pointers while being built, so it calls
// nothing on _render too early.
PdfService::PdfService(StorageService* storage, ImageService* images)
    : _context(storage, images), _pages(&_context), _text(&_context), _redraw(&_context), _convert(&_context),
      _decorations(&_context), _render(&_context), _repair(&_context, &_render), _compress(&_context)
{
}

// A running repair or resize reaches the context through a plain pointer, so those tasks must have
// ended before the service is destroyed.
PdfService::~PdfService() = default;

JobTask<PdfInspection> PdfService::inspect(QString input, JobContext job)
{
    // Goes to the context itself rather than to a part; repair and resize also inspect files
    // through it.
    return _context.inspect(std::move(input), std::move(job));
}

JobTask<PasswordCheck> PdfService::checkPassword(QString file, std::optional<QString> password, JobContext job)
{
    // Static, so it touches nothing the service holds. The password stays optional on the way:
    // none given and an empty one remain different values.
    return PdfOperationContext::checkPassword(std::move(file), std::move(password), std::move(job));
}

JobTask<SizeChange> PdfService::compress(QString input, int quality, JobContext job)
{
    return _compress.compress(std::move(input), quality, std::move(job));
}

JobTask<SizeChange> PdfService::compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                                 ProgressCallback onProgress, JobContext job)
{
    // The target is a 64-bit count of bytes, so it must not pass through an int, which ends just
    // below 2 GiB.
    return _compress.compressToTarget(std::move(input), targetBytes, allowBelowFloor, std::move(onProgress),
                                      std::move(job));
}

QCoro::AsyncGenerator<QByteArray> PdfService::renderPages(QString input, int maxWidth, sheaf::PdfPages pages,
                                                          std::function<void(int)> onOpened, JobContext job)
{
    // A generator instead of a task: the caller takes the pictures one after another as it asks
    // for them, rather than waiting for a complete list.
    return _render.renderPages(std::move(input), maxWidth, std::move(pages), std::move(onOpened), std::move(job));
}

JobTask<std::optional<QByteArray>> PdfService::renderPage(QString input, int pageIndex, int maxWidth, JobContext job)
{
    // Pages count from 0. An empty optional means that no picture was made, without an exception,
    // so callers have to test for it; repair does so and then gives up its rewrite.
    return _render.renderPage(std::move(input), pageIndex, maxWidth, std::move(job));
}

JobTask<std::shared_ptr<PdfReader>> PdfService::openReader(QString input, std::optional<QString> password,
                                                           ReaderPageFacts facts,
                                                           std::optional<ReaderFirstPage> firstPage, JobContext job)
{
    // An enum and an optional pair of ints are passed as they are, since moving them would save
    // nothing. The reader is shared: it lives as long as someone holds the pointer.
    return _render.openReader(std::move(input), std::move(password), facts, firstPage, std::move(job));
}

JobTask<QStringList> PdfService::pdfToImages(QString input, ProgressCallback onProgress, JobContext job)
{
    return _render.pdfToImages(std::move(input), std::move(onProgress), std::move(job));
}

JobTask<QString> PdfService::officeToPdfAt(QString source, QString target, JobContext job)
{
    // Here the caller names the target file, whereas officeToPdf takes only the document.
    return _convert.officeToPdfAt(std::move(source), std::move(target), std::move(job));
}

JobTask<QString> PdfService::recalculatedWorkbookAt(QString source, QString target, JobContext job)
{
    return _convert.recalculatedWorkbookAt(std::move(source), std::move(target), std::move(job));
}

// --- Page sets ---------------------------------------------------------------

JobTask<QStringList> PdfService::split(QString input, ProgressCallback onProgress, int pagesPerFile, JobContext job)
{
    return _pages.split(std::move(input), std::move(onProgress), pagesPerFile, std::move(job));
}

JobTask<QString> PdfService::merge(QStringList files, JobContext job)
{
    return _pages.merge(std::move(files), std::move(job));
}

JobTask<QString> PdfService::rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix,
                                     JobContext job)
{
    return _pages.rebuild(std::move(input), std::move(order), std::move(turns), std::move(suffix), std::move(job));
}

JobTask<QString> PdfService::rotate(QString input, int degrees, std::optional<QList<int>> pages, JobContext job)
{
    // An absent page list and an empty one are different values and reach _pages as such; do not
    // merge them here.
    return _pages.rotate(std::move(input), degrees, std::move(pages), std::move(job));
}

JobTask<QString> PdfService::oddOrEvenPages(QString input, bool odd, JobContext job)
{
    return _pages.oddOrEvenPages(std::move(input), odd, std::move(job));
}

JobTask<QString> PdfService::extractPages(QString input, QList<int> pages, QString suffix, JobContext job)
{
    return _pages.extractPages(std::move(input), std::move(pages), std::move(suffix), std::move(job));
}

JobTask<QString> PdfService::reversePages(QString input, JobContext job)
{
    return _pages.reversePages(std::move(input), std::move(job));
}

JobTask<BlankPageResult> PdfService::removeBlankPages(QString input, ProgressCallback onProgress, JobContext job)
{
    return _pages.removeBlankPages(std::move(input), std::move(onProgress), std::move(job));
}

JobTask<QString> PdfService::deletePages(QString input, QList<int> pages, JobContext job)
{
    return _pages.deletePages(std::move(input), std::move(pages), std::move(job));
}

JobTask<QString> PdfService::flatten(QString input, JobContext job)
{
    return _pages.flatten(std::move(input), std::move(job));
}

// --- Text, forms and search ----------------------------------------------------

JobTask<QList<sheaf::PdfFormField>> PdfService::formFields(QString input, JobContext job)
{
    return _text.formFields(std::move(input), std::move(job));
}

JobTask<QString> PdfService::fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten,
                                      JobContext job)
{
    // The values are a list of pairs and not a map, so their order and repeated field names reach
    // _text unchanged.
    return _text.fillForm(std::move(input), std::move(values), flatten, std::move(job));
}

JobTask<QStringList> PdfService::pageTexts(QString input, ProgressCallback onProgress, JobContext job)
{
    return _text.pageTexts(std::move(input), std::move(onProgress), std::move(job));
}

JobTask<QList<TextHit>> PdfService::findText(QString input, QString query, JobContext job)
{
    return _text.findText(std::move(input), std::move(query), std::move(job));
}

JobTask<QString> PdfService::addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage, JobContext job)
{
    // The outer list holds one list of runs per entry, and an empty inner list keeps the later
    // ones in their places. Dropping empty entries here would shift them.
    return _text.addHiddenText(std::move(input), std::move(runsByPage), std::move(job));
}

JobTask<QString> PdfService::scrubMetadata(QString input, JobContext job)
{
    return _text.scrubMetadata(std::move(input), std::move(job));
}

JobTask<QString> PdfService::toPdfA(QString input, JobContext job)
{
    return _text.toPdfA(std::move(input), std::move(job));
}

// --- Pages redrawn as pictures -------------------------------------------------

JobTask<RedactionResult> PdfService::redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress,
                                            JobContext job)
{
    return _redraw.redact(std::move(input), std::move(boxesByPage), std::move(onProgress), std::move(job));
}

JobTask<QString> PdfService::grayscale(QString input, ProgressCallback onProgress, JobContext job)
{
    return _redraw.grayscale(std::move(input), std::move(onProgress), std::move(job));
}

// --- Conversions -----------------------------------------------------------------

JobTask<QString> PdfService::imagesToPdf(QStringList images, ImagesToPdfOptions options, JobContext job)
{
    return _convert.imagesToPdf(std::move(images), std::move(options), std::move(job));
}

ImagePageLayout PdfService::imagePageLayout(int width, int height)
{
    // Static and immediate: it needs only the two numbers, so it can be called without awaiting
    // anything.
    return PdfConvert::imagePageLayout(width, height);
}

JobTask<QString> PdfService::officeToPdf(QString document, sheaf::WarningsCallback onWarnings, JobContext job)
{
    return _convert.officeToPdf(std::move(document), std::move(onWarnings), std::move(job));
}

sheaf::PdfDocumentFormat PdfService::officeFormatOf(const QString& file)
{
    return PdfConvert::officeFormatOf(file);
}

JobTask<QString> PdfService::pdfToOffice(QString input, sheaf::PdfDocumentFormat format,
                                         sheaf::WarningsCallback onWarnings, bool keepLayout, JobContext job)
{
    // Unlike officeToPdf this takes the format from the caller, as nothing in its other arguments
    // names one.
    return _convert.pdfToOffice(std::move(input), format, std::move(onWarnings), keepLayout, std::move(job));
}

JobTask<QStringList> PdfService::extractEmbeddedImages(QString input, ProgressCallback onProgress, JobContext job)
{
    return _convert.extractEmbeddedImages(std::move(input), std::move(onProgress), std::move(job));
}

// --- Stamps, page decorations and passwords --------------------------------------

JobTask<QString> PdfService::stamp(QString input, QList<PdfStamp> stamps, QString suffix, QString nameFrom,
                                   JobContext job)
{
    return _decorations.stamp(std::move(input), std::move(stamps), std::move(suffix), std::move(nameFrom),
                              std::move(job));
}

JobTask<QString> PdfService::cropMargins(QString input, double margin, JobContext job)
{
    return _decorations.cropMargins(std::move(input), margin, std::move(job));
}

JobTask<QString> PdfService::imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin,
                                            double opacity, double width, JobContext job)
{
    // Margin, opacity and width are all doubles, so the compiler would not notice two of them
    // swapped; keep their order the same as in the part.
    return _decorations.imageWatermark(std::move(input), std::move(logo), corner, margin, opacity, width,
                                       std::move(job));
}

JobTask<QString> PdfService::textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled,
                                           double fontSize, double opacity, double rotation, JobContext job)
{
    // The same care is due for font size, opacity and rotation, which are three doubles in a row.
    return _decorations.textWatermark(std::move(input), std::move(text), corner, tiled, fontSize, opacity, rotation,
                                      std::move(job));
}

JobTask<QString> PdfService::pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix,
                                         int firstNumber, double fontSize, PageNumberStyle style, JobContext job)
{
    // firstPage and firstNumber are both ints and would swap without a warning: one is a page, the
    // other a number to print.
    return _decorations.pageNumbers(std::move(input), corner, firstPage, std::move(prefix), firstNumber, fontSize,
                                    style, std::move(job));
}

JobTask<QString> PdfService::protect(QString input, QString password, JobContext job)
{
    return _decorations.protect(std::move(input), std::move(password), std::move(job));
}

JobTask<QString> PdfService::unlock(QString input, QString password, JobContext job)
{
    // The password is a plain string here, so unlike checkPassword this call cannot express that
    // none was given.
    return _decorations.unlock(std::move(input), std::move(password), std::move(job));
}

// --- Repair and resize -------------------------------------------------------------

JobTask<RepairResult> PdfService::repair(QString input, ProgressCallback onProgress, JobContext job)
{
    // The result can be a success with fewer pages than the document had: callers should compare
    // pages with total and look at rasterized, which says that the pages are now pictures.
    return _repair.repair(std::move(input), std::move(onProgress), std::move(job));
}

JobTask<ResizeResult> PdfService::resizePages(QString input, double width, double height, bool keepOrientation,
                                              ProgressCallback onProgress, JobContext job)
{
    // Width and height are in points. A side under 36 is refused, and so is a document whose pages
    // all have the size already, both by an exception from the task.
    return _repair.resizePages(std::move(input), width, height, keepOrientation, std::move(onProgress), std::move(job));
}

double PdfService::resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                       bool keepOrientation)
{
    // Works on page sizes the caller already has, such as those from inspect, and opens no file.
    // It does not apply the 36 point minimum; resizePages checks that.
    return PdfRepair::resizeSmallestScale(pages, width, height, keepOrientation);
}

} // namespace orvel
