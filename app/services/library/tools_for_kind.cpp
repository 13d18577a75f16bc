/*
 * Picks the tools for a file in two steps: a fixed list of tool ids is chosen by file kind, then
 * that list is cut to what the platform offers and turned into AppTool values. Both public
 * functions end in the same filter, so a picker and a shortcut row agree on what is available. A
 * kind with no list of its own gives an empty result, not an error.
 */
#include "services/library/tools_for_kind.h"

namespace orvel {

namespace {

// availableToolIds runs before the lookup, so the result can be shorter than ids, or empty.
QList<AppTool> offered(const QList<ToolId>& ids)
{
    QList<AppTool> tools;
    for (ToolId id : availableToolIds(ids)) {
        tools << AppTool::byId(id);
    }
    return tools;
}

QList<ToolId> idsForKind(FileKind kind, const QString& extension)
{
    using enum ToolId;
    switch (kind) {
    case FileKind::pdf:
        return {signPdf,        sendForSignature, compressPdf,     annotatePdf,    fillForm,     organizePdf,
                splitPdf,       mergePdf,         rotatePdf,       cropPdf,        resizePdf,    pageNumbers,
                textWatermark,  imageWatermark,   redactPdf,       protectPdf,     unlockPdf,    pdfToWord,
                pdfToExcel,     pdfToPowerpoint,  pdfToImages,     extractImages,  extractText,  searchablePdf,
                flattenPdf,     grayscalePdf,     removeBlankPages, reversePages,  oddPages,     evenPages,
                comparePdfs,    repairPdf,        pdfA,            pdfInfo,        pdfPrivacy};
    case FileKind::image:
        return {imagesToPdf,  compressImage, imageEditor, imageConverter, removeBackground,
                blurPhoto,    imagePrivacy,  passportPhoto, batchImages,  stitchImages,
                extractText,  businessCard,  receiptScan, handwriting,    searchablePdf};
    // The comparison is case sensitive: ".docx" gives the Word converter alone, while ".DOCX"
    // would miss all three tests.
    case FileKind::office:
        if (extension == QLatin1String(".docx")) {
            return {wordToPdf};
        }
        if (extension == QLatin1String(".xlsx")) {
            return {excelToPdf};
        }
        if (extension == QLatin1String(".pptx")) {
            return {powerpointToPdf};
        }
        // An office extension that matched none of the three gets every office converter.
        return {wordToPdf, excelToPdf, powerpointToPdf};
    default:
        return {};
    }
}

} // namespace

QList<AppTool> toolsForKind(FileKind kind, const QString& extension)
{
    return offered(idsForKind(kind, extension));
}

QList<AppTool> shortcutToolsFor(const QString& path)
{
    using enum ToolId;
    const FileKind kind = fileKindOf(path);
    switch (kind) {
    case FileKind::pdf:
        return offered({signPdf, sendForSignature, compressPdf, annotatePdf, pdfToWord});
    case FileKind::image:
        return offered({imagesToPdf, compressImage, imageEditor});
    case FileKind::office: {
        // An office file has one shortcut, the first tool left after filtering: ".xlsx" gives
        // excelToPdf. The list is empty when the filter drops them all, and first() must not be
        // called on an empty list.
        const QList<AppTool> tools = toolsForKind(kind, fileExtensionOf(path));
        return tools.isEmpty() ? QList<AppTool>{} : QList<AppTool>{tools.first()};
    }
    default:
        return {};
    }
}

} // namespace orvel
