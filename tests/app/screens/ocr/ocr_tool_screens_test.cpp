// The recognition tools open their own screens once registered.
#include "screens/ocr/ocr_tool_screens.h"
#include "ui/flow/tool_launcher.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace ocr_tool_screens_test {
namespace {

TEST(OcrToolScreens, EveryRecognitionToolHasItsScreen)
{
    registerOcrToolScreens();
    for (const ToolId id : {ToolId::extractText, ToolId::searchablePdf, ToolId::businessCard, ToolId::receiptScan,
                            ToolId::handwriting}) {
        EXPECT_TRUE(hasToolScreen(id)) << toolRouteName(id).toStdString();
    }
}

} // namespace
} // namespace ocr_tool_screens_test
