/*
 * Ties five text-recognition tools to the launcher, giving it a factory that builds each tool's
 * screen and one function that starts the scan flow.
 */
#include "screens/ocr/ocr_tool_screens.h"

#include "screens/ocr/business_card_screen.h"
#include "screens/ocr/extract_text_screen.h"
#include "screens/ocr/handwriting_screen.h"
#include "screens/ocr/receipt_screen.h"
#include "screens/ocr/scan_review_screen.h"
#include "screens/ocr/searchable_pdf_screen.h"
#include "ui/flow/tool_launcher.h"

namespace orvel {

namespace {

template <typename Screen>
ToolScreenFactory screenOf()
{
    // The tool's input travels from the request into the screen's constructor, so a screen
    // registered here must accept one.
    return [](const ToolScreenRequest& request) -> QWidget* { return new Screen(request.input); };
}

} // namespace

void registerOcrToolScreens()
{
    setToolScreen(ToolId::searchablePdf, screenOf<SearchablePdfScreen>());
    setToolScreen(ToolId::extractText, screenOf<ExtractTextScreen>());
    setToolScreen(ToolId::businessCard, screenOf<BusinessCardScreen>());
    setToolScreen(ToolId::receiptScan, screenOf<ReceiptScreen>());
    setToolScreen(ToolId::handwriting, screenOf<HandwritingScreen>());
    // The tool id is ignored, so whichever tool starts this flow gets the same one.
    setScanFlow([](QPointer<QWidget> context, ToolId) { return startScan(context); });
}

} // namespace orvel
