#include "screens/pdf/pdf_tool_screens.h"

#include "screens/pdf/compress_pdf_screen.h"
#include "screens/pdf/crop_pdf_screen.h"
#include "screens/pdf/logo_watermark_screen.h"
#include "screens/pdf/page_numbers_screen.h"
#include "screens/pdf/password_pdf_screen.h"
#include "screens/pdf/repair_pdf_screen.h"
#include "screens/pdf/resize_pdf_screen.h"
#include "screens/pdf/split_pdf_screen.h"
#include "screens/pdf/text_watermark_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

template <typename Screen>
ToolScreenFactory screenOf()
{
    return [](const ToolScreenRequest&) -> QWidget* { return new Screen; };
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
    setToolScreen(ToolId::imageWatermark, screenOf<LogoWatermarkScreen>());
    setToolScreen(ToolId::textWatermark, screenOf<TextWatermarkScreen>());
    setToolScreen(ToolId::pageNumbers, screenOf<PageNumbersScreen>());
    setToolScreen(ToolId::protectPdf, [](const ToolScreenRequest&) { return new PasswordPdfScreen(true); });
    setToolScreen(ToolId::unlockPdf, [](const ToolScreenRequest&) { return new PasswordPdfScreen(false); });
}

} // namespace orvel
