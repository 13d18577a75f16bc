#include "services/pdf/pdf_service.h"

namespace orvel {

PdfService::PdfService(StorageService* storage, ImageService* images)
    : _context(storage, images), _pages(&_context), _text(&_context), _redraw(&_context), _convert(&_context),
      _decorations(&_context), _render(&_context), _repair(&_context, &_render), _compress(&_context)
{
}

PdfService::~PdfService() = default;

JobTask<PdfInspection> PdfService::inspect(QString input)
{
    return _context.inspect(std::move(input));
}

JobTask<PasswordCheck> PdfService::checkPassword(QString file, std::optional<QString> password)
{
    return PdfOperationContext::checkPassword(std::move(file), std::move(password));
}

JobTask<SizeChange> PdfService::compress(QString input, int quality)
{
    return _compress.compress(std::move(input), quality);
}

JobTask<SizeChange> PdfService::compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                                 ProgressCallback onProgress)
{
    return _compress.compressToTarget(std::move(input), targetBytes, allowBelowFloor, std::move(onProgress));
}

QCoro::AsyncGenerator<QByteArray> PdfService::renderPages(QString input, int maxWidth, sheaf::PdfPages pages,
                                                          std::function<void(int)> onOpened)
{
    return _render.renderPages(std::move(input), maxWidth, std::move(pages), std::move(onOpened));
}

JobTask<std::optional<QByteArray>> PdfService::renderPage(QString input, int pageIndex, int maxWidth)
{
    return _render.renderPage(std::move(input), pageIndex, maxWidth);
}

JobTask<std::shared_ptr<PdfReader>> PdfService::openReader(QString input, std::optional<QString> password,
                                                           ReaderPageFacts facts,
                                                           std::optional<ReaderFirstPage> firstPage)
{
    return _render.openReader(std::move(input), std::move(password), facts, firstPage);
}

JobTask<QStringList> PdfService::pdfToImages(QString input, ProgressCallback onProgress)
{
    return _render.pdfToImages(std::move(input), std::move(onProgress));
}

JobTask<QString> PdfService::officeToPdfAt(QString source, QString target)
{
    return _convert.officeToPdfAt(std::move(source), std::move(target));
}

JobTask<QString> PdfService::recalculatedWorkbookAt(QString source, QString target)
{
    return _convert.recalculatedWorkbookAt(std::move(source), std::move(target));
}

// --- Page sets ---------------------------------------------------------------

JobTask<QStringList> PdfService::split(QString input, ProgressCallback onProgress, int pagesPerFile)
{
    return _pages.split(std::move(input), std::move(onProgress), pagesPerFile);
}

JobTask<QString> PdfService::merge(QStringList files)
{
    return _pages.merge(std::move(files));
}

JobTask<QString> PdfService::rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix)
{
    return _pages.rebuild(std::move(input), std::move(order), std::move(turns), std::move(suffix));
}

JobTask<QString> PdfService::rotate(QString input, int degrees, std::optional<QList<int>> pages)
{
    return _pages.rotate(std::move(input), degrees, std::move(pages));
}

JobTask<QString> PdfService::oddOrEvenPages(QString input, bool odd)
{
    return _pages.oddOrEvenPages(std::move(input), odd);
}

JobTask<QString> PdfService::extractPages(QString input, QList<int> pages, QString suffix)
{
    return _pages.extractPages(std::move(input), std::move(pages), std::move(suffix));
}

JobTask<QString> PdfService::reversePages(QString input)
{
    return _pages.reversePages(std::move(input));
}

JobTask<BlankPageResult> PdfService::removeBlankPages(QString input, ProgressCallback onProgress)
{
    return _pages.removeBlankPages(std::move(input), std::move(onProgress));
}

JobTask<QString> PdfService::deletePages(QString input, QList<int> pages)
{
    return _pages.deletePages(std::move(input), std::move(pages));
}

JobTask<QString> PdfService::flatten(QString input)
{
    return _pages.flatten(std::move(input));
}

// --- Text, forms and search ----------------------------------------------------

JobTask<QList<sheaf::PdfFormField>> PdfService::formFields(QString input)
{
    return _text.formFields(std::move(input));
}

JobTask<QString> PdfService::fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten)
{
    return _text.fillForm(std::move(input), std::move(values), flatten);
}

JobTask<QStringList> PdfService::pageTexts(QString input, ProgressCallback onProgress)
{
    return _text.pageTexts(std::move(input), std::move(onProgress));
}

JobTask<QList<TextHit>> PdfService::findText(QString input, QString query)
{
    return _text.findText(std::move(input), std::move(query));
}

JobTask<QString> PdfService::addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage)
{
    return _text.addHiddenText(std::move(input), std::move(runsByPage));
}

JobTask<QString> PdfService::scrubMetadata(QString input)
{
    return _text.scrubMetadata(std::move(input));
}

JobTask<QString> PdfService::toPdfA(QString input)
{
    return _text.toPdfA(std::move(input));
}

// --- Pages redrawn as pictures -------------------------------------------------

JobTask<RedactionResult> PdfService::redact(QString input, RedactionBoxes boxesByPage, ProgressCallback onProgress)
{
    return _redraw.redact(std::move(input), std::move(boxesByPage), std::move(onProgress));
}

JobTask<QString> PdfService::grayscale(QString input, ProgressCallback onProgress)
{
    return _redraw.grayscale(std::move(input), std::move(onProgress));
}

// --- Conversions -----------------------------------------------------------------

JobTask<QString> PdfService::imagesToPdf(QStringList images, ImagesToPdfOptions options)
{
    return _convert.imagesToPdf(std::move(images), std::move(options));
}

ImagePageLayout PdfService::imagePageLayout(int width, int height)
{
    return PdfConvert::imagePageLayout(width, height);
}

JobTask<QString> PdfService::officeToPdf(QString document, sheaf::WarningsCallback onWarnings)
{
    return _convert.officeToPdf(std::move(document), std::move(onWarnings));
}

sheaf::PdfDocumentFormat PdfService::officeFormatOf(const QString& file)
{
    return PdfConvert::officeFormatOf(file);
}

JobTask<QString> PdfService::pdfToOffice(QString input, sheaf::PdfDocumentFormat format,
                                         sheaf::WarningsCallback onWarnings, bool keepLayout)
{
    return _convert.pdfToOffice(std::move(input), format, std::move(onWarnings), keepLayout);
}

JobTask<QStringList> PdfService::extractEmbeddedImages(QString input, ProgressCallback onProgress)
{
    return _convert.extractEmbeddedImages(std::move(input), std::move(onProgress));
}

// --- Stamps, page decorations and passwords --------------------------------------

JobTask<QString> PdfService::stamp(QString input, QList<PdfStamp> stamps, QString suffix, QString nameFrom)
{
    return _decorations.stamp(std::move(input), std::move(stamps), std::move(suffix), std::move(nameFrom));
}

JobTask<QString> PdfService::cropMargins(QString input, double margin)
{
    return _decorations.cropMargins(std::move(input), margin);
}

JobTask<QString> PdfService::imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin,
                                            double opacity, double width)
{
    return _decorations.imageWatermark(std::move(input), std::move(logo), corner, margin, opacity, width);
}

JobTask<QString> PdfService::textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled,
                                           double fontSize, double opacity, double rotation)
{
    return _decorations.textWatermark(std::move(input), std::move(text), corner, tiled, fontSize, opacity, rotation);
}

JobTask<QString> PdfService::pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix,
                                         int firstNumber, double fontSize, PageNumberStyle style)
{
    return _decorations.pageNumbers(std::move(input), corner, firstPage, std::move(prefix), firstNumber, fontSize,
                                    style);
}

JobTask<QString> PdfService::protect(QString input, QString password)
{
    return _decorations.protect(std::move(input), std::move(password));
}

JobTask<QString> PdfService::unlock(QString input, QString password)
{
    return _decorations.unlock(std::move(input), std::move(password));
}

// --- Repair and resize -------------------------------------------------------------

JobTask<RepairResult> PdfService::repair(QString input, ProgressCallback onProgress)
{
    return _repair.repair(std::move(input), std::move(onProgress));
}

JobTask<ResizeResult> PdfService::resizePages(QString input, double width, double height, bool keepOrientation,
                                              ProgressCallback onProgress)
{
    return _repair.resizePages(std::move(input), width, height, keepOrientation, std::move(onProgress));
}

double PdfService::resizeSmallestScale(const QList<sheaf::PdfPageInfo>& pages, double width, double height,
                                       bool keepOrientation)
{
    return PdfRepair::resizeSmallestScale(pages, width, height, keepOrientation);
}

} // namespace orvel
