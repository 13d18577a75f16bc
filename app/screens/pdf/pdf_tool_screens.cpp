/*
 * Fills the tool launcher's table with a factory for each PDF tool listed here, so that the
 * launcher can build a screen from a tool id without knowing its class. Most tools map to their
 * own screen class through screenOf(), many simple ones share one screen through quickTool(), and
 * the viewer and the two password tools use lambdas because their constructors take other
 * arguments. No screen is built during registration; that happens when a factory is called with a
 * request.
 */
#include "screens/pdf/pdf_tool_screens.h"

#include "screens/pdf/compare_pdfs_screen.h"
#include "screens/pdf/compress_pdf_screen.h"
#include "screens/pdf/crop_pdf_screen.h"
#include "screens/pdf/fill_form_screen.h"
#include "screens/pdf/images_to_pdf_screen.h"
#include "screens/pdf/quick_pdf_tool_screen.h"
#include "screens/pdf/logo_watermark_screen.h"
#include "screens/pdf/organize_pdf_screen.h"
#include "screens/pdf/page_numbers_screen.h"
#include "screens/pdf/password_pdf_screen.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/pdf/redact_pdf_screen.h"
#include "screens/pdf/repair_pdf_screen.h"
#include "screens/pdf/resize_pdf_screen.h"
#include "screens/pdf/rotate_pdf_screen.h"
#include "screens/pdf/split_pdf_screen.h"
#include "screens/pdf/text_to_pdf_screen.h"
#include "screens/pdf/text_watermark_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

// Works for a screen class that can be constructed from request.input alone. No parent is passed,
// so placing and owning the new widget is up to whoever calls the factory.
template <typename Screen>
ToolScreenFactory screenOf()
{
    return [](const ToolScreenRequest& request) -> QWidget* { return new Screen(request.input); };
}

// One class serves many tools, so the tool id has to travel along: request.tool tells the screen
// which of them it stands for.
QWidget* quickTool(const ToolScreenRequest& request)
{
    return new QuickPdfToolScreen(request.tool, request.input);
}

} // namespace

void registerPdfToolScreens()
{
    // One line per tool.
    setToolScreen(ToolId::compressPdf, screenOf<CompressPdfScreen>());
    setToolScreen(ToolId::cropPdf, screenOf<CropPdfScreen>());
    setToolScreen(ToolId::resizePdf, screenOf<ResizePdfScreen>());
    setToolScreen(ToolId::splitPdf, screenOf<SplitPdfScreen>());
    setToolScreen(ToolId::repairPdf, screenOf<RepairPdfScreen>());
    setToolScreen(ToolId::organizePdf, screenOf<OrganizePdfScreen>());
    setToolScreen(ToolId::rotatePdf, screenOf<RotatePdfScreen>());
    setToolScreen(ToolId::imagesToPdf, screenOf<ImagesToPdfScreen>());
    setToolScreen(ToolId::textToPdf, screenOf<TextToPdfScreen>());
    setToolScreen(ToolId::comparePdfs, screenOf<ComparePdfsScreen>());
    setToolScreen(ToolId::fillForm, screenOf<FillFormScreen>());
    setToolScreen(ToolId::redactPdf, screenOf<RedactPdfScreen>());
    // From here to pdfPrivacy the same function is registered under different ids. A tool that
    // needs its own constructor arguments cannot use it and gets a lambda, as below.
    setToolScreen(ToolId::mergePdf, quickTool);
    setToolScreen(ToolId::flattenPdf, quickTool);
    setToolScreen(ToolId::grayscalePdf, quickTool);
    setToolScreen(ToolId::removeBlankPages, quickTool);
    setToolScreen(ToolId::reversePages, quickTool);
    setToolScreen(ToolId::oddPages, quickTool);
    setToolScreen(ToolId::evenPages, quickTool);
    setToolScreen(ToolId::pdfInfo, quickTool);
    setToolScreen(ToolId::pdfA, quickTool);
    setToolScreen(ToolId::wordToPdf, quickTool);
    setToolScreen(ToolId::excelToPdf, quickTool);
    setToolScreen(ToolId::powerpointToPdf, quickTool);
    setToolScreen(ToolId::pdfToWord, quickTool);
    setToolScreen(ToolId::pdfToExcel, quickTool);
    setToolScreen(ToolId::pdfToPowerpoint, quickTool);
    setToolScreen(ToolId::pdfToImages, quickTool);
    setToolScreen(ToolId::extractImages, quickTool);
    setToolScreen(ToolId::pdfPrivacy, quickTool);
    setToolScreen(ToolId::imageWatermark, screenOf<LogoWatermarkScreen>());
    setToolScreen(ToolId::textWatermark, screenOf<TextWatermarkScreen>());
    setToolScreen(ToolId::pageNumbers, screenOf<PageNumbersScreen>());
    // The flag is what separates this entry from unlockPdf at the end: true here, false there,
    // with the same class and input.
    setToolScreen(ToolId::protectPdf, [](const ToolScreenRequest& request) { return new PasswordPdfScreen(true, request.input); });
    setToolScreen(ToolId::pdfViewer, [](const ToolScreenRequest& request) {
        // The viewer takes one file from request.file rather than the shared input; without a file
        // it starts in its empty state.
        PdfViewerOptions options;
        options.file = request.file;
        return new PdfViewerScreen(std::move(options));
    });
    setToolScreen(ToolId::unlockPdf, [](const ToolScreenRequest& request) { return new PasswordPdfScreen(false, request.input); });
}

} // namespace orvel
