/*
 * Converts tool ids to and from their names and lists them by number. Both conversions share one
 * constant table, so a name written by toString can be read back by toolIdFromString. The list
 * does not use that table: it is counted up from the enum values, so a new tool needs its
 * enumerator, its table entry and a matching toolIdCount.
 */
#include "models/tool_id.h"

#include "core/enum_names.h"

#include <array>

namespace orvel {

namespace {

// These strings are the stored names that AppTool::byId also takes, so changing one would leave
// names saved earlier without a match.
constexpr auto toolIdNames = enumNames<ToolId>({
    {ToolId::pdfViewer, "pdfViewer"}, {ToolId::organizePdf, "organizePdf"}, {ToolId::mergePdf, "mergePdf"},
    {ToolId::splitPdf, "splitPdf"}, {ToolId::compressPdf, "compressPdf"}, {ToolId::textWatermark, "textWatermark"},
    {ToolId::imageWatermark, "imageWatermark"}, {ToolId::pageNumbers, "pageNumbers"}, {ToolId::cropPdf, "cropPdf"},
    {ToolId::flattenPdf, "flattenPdf"}, {ToolId::grayscalePdf, "grayscalePdf"},
    {ToolId::removeBlankPages, "removeBlankPages"}, {ToolId::reversePages, "reversePages"},
    {ToolId::oddPages, "oddPages"}, {ToolId::evenPages, "evenPages"}, {ToolId::pdfInfo, "pdfInfo"},
    {ToolId::pdfA, "pdfA"}, {ToolId::annotatePdf, "annotatePdf"}, {ToolId::signPdf, "signPdf"},
    {ToolId::signatureVault, "signatureVault"}, {ToolId::sendForSignature, "sendForSignature"}, {ToolId::scan, "scan"},
    {ToolId::importScans, "importScans"}, {ToolId::extractText, "extractText"}, {ToolId::businessCard, "businessCard"},
    {ToolId::receiptScan, "receiptScan"}, {ToolId::handwriting, "handwriting"}, {ToolId::imagesToPdf, "imagesToPdf"},
    {ToolId::wordToPdf, "wordToPdf"}, {ToolId::excelToPdf, "excelToPdf"}, {ToolId::powerpointToPdf, "powerpointToPdf"},
    {ToolId::pdfToWord, "pdfToWord"}, {ToolId::pdfToExcel, "pdfToExcel"}, {ToolId::pdfToPowerpoint, "pdfToPowerpoint"},
    {ToolId::pdfToImages, "pdfToImages"}, {ToolId::extractImages, "extractImages"},
    {ToolId::imageConverter, "imageConverter"}, {ToolId::imageEditor, "imageEditor"},
    {ToolId::compressImage, "compressImage"}, {ToolId::batchImages, "batchImages"},
    {ToolId::passportPhoto, "passportPhoto"}, {ToolId::stitchImages, "stitchImages"},
    {ToolId::protectPdf, "protectPdf"}, {ToolId::unlockPdf, "unlockPdf"}, {ToolId::pdfPrivacy, "pdfPrivacy"},
    {ToolId::imagePrivacy, "imagePrivacy"}, {ToolId::rotatePdf, "rotatePdf"}, {ToolId::resizePdf, "resizePdf"},
    {ToolId::repairPdf, "repairPdf"}, {ToolId::comparePdfs, "comparePdfs"}, {ToolId::fillForm, "fillForm"},
    {ToolId::redactPdf, "redactPdf"}, {ToolId::searchablePdf, "searchablePdf"}, {ToolId::blurPhoto, "blurPhoto"},
    {ToolId::removeBackground, "removeBackground"}, {ToolId::textToPdf, "textToPdf"}, {ToolId::templates, "templates"},
    {ToolId::createPdf, "createPdf"},
});

} // namespace

QString toString(ToolId id)
{
    return toolIdNames.toString(id);
}

// The result is optional because the text may name no tool; callers have to check it before use.
std::optional<ToolId> toolIdFromString(const QString& name)
{
    return toolIdNames.fromString(name);
}

const QList<ToolId>& allToolIds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const QList<ToolId> ids = [] {
        QList<ToolId> list;
        list.reserve(toolIdCount);
        // The cast relies on the enumerators running from 0 to toolIdCount - 1 without gaps; a gap
        // would put a value in the list that names no tool. The result follows the enum's
        // numbering, not the catalogue order of AppTool::all.
        for (int i = 0; i < toolIdCount; ++i) {
            list.append(static_cast<ToolId>(i));
        }
        return list;
    }();
    return ids;
}

} // namespace orvel
