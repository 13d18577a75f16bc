#include "screens/pdf/pdf_tool_screens.h"

#include "screens/pdf/quick_pdf_tool_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

template <typename Screen>
ToolScreenFactory screenOf()
{
    return [](const ToolScreenRequest&) -> QWidget* { return new Screen; };
}

QWidget* quickTool(const ToolScreenRequest& request)
{
    return new QuickPdfToolScreen(request.tool);
}

} // namespace

void registerPdfToolScreens()
{
    // One line per tool.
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
}

} // namespace orvel
