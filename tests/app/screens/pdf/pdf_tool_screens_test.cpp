// Every PDF tool of the catalogue opens a screen of its own, never the placeholder page.
#include "screens/pdf/pdf_tool_screens.h"
#include "ui/flow/tool_launcher.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace pdf_tool_screens_test {
namespace {

// Asks the launcher by id, so it proves that a screen is registered for a listed tool, not that
// the screen can be built or what it shows.
TEST(PdfToolScreens, EveryPdfToolHasItsScreen)
{
    // Has to come before the checks below, which look at what has been registered.
    registerPdfToolScreens();
    // Written out by hand, so a new ToolId is covered once it is added here too.
    const QList<ToolId> tools{
        ToolId::compressPdf, ToolId::cropPdf, ToolId::resizePdf, ToolId::splitPdf, ToolId::repairPdf,
        ToolId::imageWatermark, ToolId::textWatermark, ToolId::pageNumbers, ToolId::protectPdf, ToolId::unlockPdf,
        ToolId::mergePdf, ToolId::flattenPdf, ToolId::grayscalePdf, ToolId::removeBlankPages, ToolId::reversePages,
        ToolId::oddPages, ToolId::evenPages, ToolId::pdfInfo, ToolId::pdfA, ToolId::wordToPdf, ToolId::excelToPdf,
        ToolId::powerpointToPdf, ToolId::pdfToWord, ToolId::pdfToExcel, ToolId::pdfToPowerpoint, ToolId::pdfToImages,
        ToolId::extractImages, ToolId::pdfPrivacy, ToolId::organizePdf, ToolId::rotatePdf, ToolId::imagesToPdf,
        ToolId::textToPdf, ToolId::comparePdfs, ToolId::fillForm, ToolId::redactPdf, ToolId::pdfViewer,
    };
    // EXPECT lets the loop go on, so one run names each listed tool that lacks a screen.
    for (const ToolId id : tools) {
        EXPECT_TRUE(hasToolScreen(id)) << toolRouteName(id).toStdString();
    }
}

} // namespace
} // namespace pdf_tool_screens_test
