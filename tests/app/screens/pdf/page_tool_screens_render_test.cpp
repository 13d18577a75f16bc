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
    QList<PdfPageSpec> pages{photoPage(1), photoPage(2)};
    for (PdfPageSpec& page : pages) {
        page.width = 612;
        page.height = 792;
    }
    const QString input = writePdf(QStringLiteral("report.pdf"), PdfImageWriter::build(pages));
    const QList<std::pair<ToolId, QString>> tools{{ToolId::compressPdf, "compress_pdf"},
                                                  {ToolId::cropPdf, "crop_pdf"},
                                                  {ToolId::resizePdf, "resize_pdf"},
                                                  {ToolId::splitPdf, "split_pdf"},
                                                  {ToolId::repairPdf, "repair_pdf"}};
    const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    const auto shoot = [&](const QString& name, ThemeMode mode) {
        spin(300); // the preview's first pages
        const QImage image = scope->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(
                QStringLiteral("%1_%2.png").arg(name, mode == ThemeMode::dark ? "dark" : "light")));
        }
    };
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        runTask(services->theme()->setMode(mode));
        spin(400); // past the theme's cross-fade
        for (const auto& [id, name] : tools) {
            SinglePdfToolState* screen = openScreen(id, input);
            ASSERT_NE(screen, nullptr) << name.toStdString();
            shoot(name + QStringLiteral("_before"), mode);
            ASSERT_NE(runToSheet(screen), nullptr) << name.toStdString();
            shoot(name + QStringLiteral("_after"), mode);
            navigator()->pop();
            ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 2000));
        }
    }
}
