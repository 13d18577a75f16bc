#pragma once
// The 58 tools, in their declaration order. The value names are stored (tool
// usage counts, job records), so names and order are part of stored formats;
// this order is not the catalogue order of AppTool::all().
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

enum class ToolId {
    pdfViewer,
    organizePdf,
    mergePdf,
    splitPdf,
    compressPdf,
    textWatermark,
    imageWatermark,
    pageNumbers,
    cropPdf,
    flattenPdf,
    grayscalePdf,
    removeBlankPages,
    reversePages,
    oddPages,
    evenPages,
    pdfInfo,
    pdfA,
    annotatePdf,
    signPdf,
    signatureVault,
    sendForSignature,
    scan,
    importScans,
    extractText,
    businessCard,
    receiptScan,
    handwriting,
    imagesToPdf,
    wordToPdf,
    excelToPdf,
    powerpointToPdf,
    pdfToWord,
    pdfToExcel,
    pdfToPowerpoint,
    pdfToImages,
    extractImages,
    imageConverter,
    imageEditor,
    compressImage,
    batchImages,
    passportPhoto,
    stitchImages,
    protectPdf,
    unlockPdf,
    pdfPrivacy,
    imagePrivacy,
    rotatePdf,
    resizePdf,
    repairPdf,
    comparePdfs,
    fillForm,
    redactPdf,
    searchablePdf,
    blurPhoto,
    removeBackground,
    textToPdf,
    templates,
    createPdf,
};

inline constexpr int toolIdCount = 58;

QString toString(ToolId id);
std::optional<ToolId> toolIdFromString(const QString& name);

// Every value in declaration order.
const QList<ToolId>& allToolIds();

} // namespace orvel
