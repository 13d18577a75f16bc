#include "models/tool_id.h"

#include <array>

namespace orvel {

namespace {

constexpr std::array<const char*, toolIdCount> toolIdNames = {
    "pdfViewer",
    "organizePdf",
    "mergePdf",
    "splitPdf",
    "compressPdf",
    "textWatermark",
    "imageWatermark",
    "pageNumbers",
    "cropPdf",
    "flattenPdf",
    "grayscalePdf",
    "removeBlankPages",
    "reversePages",
    "oddPages",
    "evenPages",
    "pdfInfo",
    "pdfA",
    "annotatePdf",
    "signPdf",
    "signatureVault",
    "sendForSignature",
    "scan",
    "importScans",
    "extractText",
    "businessCard",
    "receiptScan",
    "handwriting",
    "imagesToPdf",
    "wordToPdf",
    "excelToPdf",
    "powerpointToPdf",
    "pdfToWord",
    "pdfToExcel",
    "pdfToPowerpoint",
    "pdfToImages",
    "extractImages",
    "imageConverter",
    "imageEditor",
    "compressImage",
    "batchImages",
    "passportPhoto",
    "stitchImages",
    "protectPdf",
    "unlockPdf",
    "pdfPrivacy",
    "imagePrivacy",
    "rotatePdf",
    "resizePdf",
    "repairPdf",
    "comparePdfs",
    "fillForm",
    "redactPdf",
    "searchablePdf",
    "blurPhoto",
    "removeBackground",
    "textToPdf",
    "templates",
    "createPdf",
};

} // namespace

QString toString(ToolId id)
{
    const auto index = static_cast<std::size_t>(id);
    return index < toolIdNames.size() ? QString::fromLatin1(toolIdNames[index]) : QString();
}

std::optional<ToolId> toolIdFromString(const QString& name)
{
    for (std::size_t i = 0; i < toolIdNames.size(); ++i) {
        if (name == QLatin1String(toolIdNames[i])) {
            return static_cast<ToolId>(i);
        }
    }
    return std::nullopt;
}

const QList<ToolId>& allToolIds()
{
    static const QList<ToolId> ids = [] {
        QList<ToolId> list;
        list.reserve(toolIdCount);
        for (int i = 0; i < toolIdCount; ++i) {
            list.append(static_cast<ToolId>(i));
        }
        return list;
    }();
    return ids;
}

} // namespace orvel
