// Renders the compress, crop, resize, split and repair screens with a PDF
// picked, before and after a run, in light and dark, into
// ORVEL_SCREENSHOT_DIR (nothing is written without it).
#include "pdf_tool_fixture.h"

using namespace orvel;
using namespace orvel::testing;

using PageToolScreensRenderTest = PdfToolTest;

TEST_F(PageToolScreensRenderTest, RendersEachScreenBeforeAndAfterARun)
{
    // Letter pages, so that resizing to A4 has work to do.
    QList<PdfImagePage> pages{photoPage(1), photoPage(2)};
    for (PdfImagePage& page : pages) {
        page.width = 612;
        page.height = 792;
    }
    const QString input = writePdf(QStringLiteral("report.pdf"), PdfImageWriter::build(pages));
    const QList<std::pair<ToolId, QString>> tools{{ToolId::compressPdf, "compress_pdf"},
                                                  {ToolId::cropPdf, "crop_pdf"},
                                                  {ToolId::resizePdf, "resize_pdf"},
                                                  {ToolId::splitPdf, "split_pdf"},
                                                  {ToolId::repairPdf, "repair_pdf"}};
    for (const auto& [id, name] : tools) {
        SinglePdfToolState* screen = openScreen(id, input);
        ASSERT_NE(screen, nullptr) << name.toStdString();
        renderShots(name + QStringLiteral("_before"));
        ASSERT_NE(runToSheet(screen), nullptr) << name.toStdString();
        renderShots(name + QStringLiteral("_after"));
        navigator()->pop();
        ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 2000));
    }
}
