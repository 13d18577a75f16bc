/*
 * Pins which tools are offered for a file and in what order, both as the full list for a kind and
 * as the short list for a path. Results are reduced to their ids and compared as ordered lists.
 * Some tools depend on data present on the machine, so the full lists are built from the same
 * availability query.
 */
#include "services/library/tools_for_kind.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// List equality compares position by position, so a wrong order or a duplicate fails as surely as
// a missing tool.
QList<ToolId> idsOf(const QList<AppTool>& tools)
{
    QList<ToolId> ids;
    for (const AppTool& t : tools) {
        ids << t.id;
    }
    return ids;
}

TEST(ToolsForKind, OffersTheToolsOfEachKindInOrderWithoutThoseThisDesktopLacks)
{
    // The recognition tools come and go with the recogniser's data.
    const bool recognition = isToolAvailable(ToolId::extractText);
    const QList<AppTool> pdf = toolsForKind(FileKind::pdf, ".pdf");
    // The two counts differ by extractText and searchablePdf, which are checked one by one below.
    EXPECT_EQ(pdf.size(), recognition ? 35 : 33);
    EXPECT_EQ(pdf.first().id, ToolId::signPdf);
    EXPECT_EQ(pdf.last().id, ToolId::pdfPrivacy);
    EXPECT_EQ(idsOf(pdf).contains(ToolId::extractText), recognition);
    EXPECT_EQ(idsOf(pdf).contains(ToolId::searchablePdf), recognition);
    EXPECT_FALSE(idsOf(pdf).contains(ToolId::businessCard));
    // The expected list grows step by step in display order, so each conditional tool must be
    // appended exactly where it would appear.
    QList<ToolId> image{ToolId::imagesToPdf, ToolId::compressImage, ToolId::imageEditor, ToolId::imageConverter};
    // So do the portrait tools with the detector's cascades.
    if (isToolAvailable(ToolId::removeBackground)) {
        image << ToolId::removeBackground << ToolId::blurPhoto;
    }
    image << ToolId::imagePrivacy;
    if (isToolAvailable(ToolId::passportPhoto)) {
        image << ToolId::passportPhoto;
    }
    image << ToolId::batchImages << ToolId::stitchImages;
    if (recognition) {
        image << ToolId::extractText << ToolId::businessCard << ToolId::receiptScan << ToolId::handwriting
              << ToolId::searchablePdf;
    }
    EXPECT_EQ(idsOf(toolsForKind(FileKind::image, ".png")), image);
    EXPECT_EQ(idsOf(toolsForKind(FileKind::office, ".xlsx")), QList<ToolId>{ToolId::excelToPdf});
    // The extension narrows an office file to one converter, as .xlsx above, but .odt keeps the
    // three of them.
    EXPECT_EQ(idsOf(toolsForKind(FileKind::office, ".odt")),
              (QList<ToolId>{ToolId::wordToPdf, ToolId::excelToPdf, ToolId::powerpointToPdf}));
    EXPECT_TRUE(toolsForKind(FileKind::archive, ".zip").isEmpty());
    EXPECT_TRUE(toolsForKind(FileKind::other, ".txt").isEmpty());
}

TEST(ToolsForKind, ShortcutsFollowTheFilesKindAndLowerCaseExtension)
{
    const struct {
        const char* path;
        QList<ToolId> shortcuts;
    } cases[] = {
        {"/a/report.pdf",
         {ToolId::signPdf, ToolId::sendForSignature, ToolId::compressPdf, ToolId::annotatePdf, ToolId::pdfToWord}},
        {"/a/photo.png", {ToolId::imagesToPdf, ToolId::compressImage, ToolId::imageEditor}},
        {"/a/SLIDES.PPTX", {ToolId::powerpointToPdf}},
        {"/a/sheet.xlsx", {ToolId::excelToPdf}},
        {"/a/notes.txt", {}},
        {"/a/bundle.zip", {}},
    };
    for (const auto& c : cases) {
        // SLIDES.PPTX carries the upper-case case: it must find the same tool as a lower-case
        // .pptx would.
        EXPECT_EQ(idsOf(shortcutToolsFor(c.path)), c.shortcuts) << c.path;
    }
}

} // namespace
