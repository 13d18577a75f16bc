/*
 * Runs printing end to end with no dialog on screen. The fixture builds the services over one
 * temporary storage and replaces the final print step with a coroutine that draws each page at
 * width 300 and keeps the images. A test writes a file, prints it, then looks at the recorded
 * names and pages, or at the text of the error that came back. The replacement has to be in place
 * before the first print call, which is why it is set during set-up.
 */
#include "services/platform/print_service.h"

#include "core/plugin_registry.h"
#include "services/image/image_service.h"
#include "services/pdf/pdf_service.h"

#include "support/app_error_text.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::messageOf;
using orvel::testing::runTask;

namespace {

class PrintServiceTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
        printer = std::make_unique<PrintService>(pdf.get(), nullptr, storage.get(), &plugins);
        // The lambda forwards to a static coroutine because a coroutine lambda's captures live in
        // the lambda object, while parameters are kept in the coroutine frame and survive each
        // suspension.
        printer->printFunction = [this](PrintService::Document document) -> QCoro::Task<bool> {
            return printed(this, std::move(document));
        };
    }
    // Stands in for the dialog: draws every page as a printer would.
    static QCoro::Task<bool> printed(PrintServiceTest* self, PrintService::Document document)
    {
        self->names << document.name;
        // Pages are reset on each print, so they belong to the latest document, while names go on
        // growing across calls.
        self->pages.clear();
        for (int i = 0; i < document.pageCount; ++i) {
            self->pages << co_await document.page(i, 300);
        }
        co_return true;
    }

    PluginRegistry plugins;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
    std::unique_ptr<PrintService> printer;
    QStringList names;
    QList<QImage> pages;
};

TEST_F(PrintServiceTest, CanPrintPdfImagesAndOfficeOpenXmlOnly)
{
    const struct {
        const char* name;
        bool printable;
    } cases[] = {{"a.pdf", true},  {"b.PNG", true},  {"c.jpeg", true}, {"d.docx", true}, {"e.xlsx", true},
                 {"f.pptx", true}, {"g.txt", false}, {"h.zip", false}, {"i.doc", false}, {"j.odt", false},
                 {"k", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PrintService::canPrint(c.name), c.printable) << c.name;
    }
}

// The first path is both missing and of an unprintable type, so its message shows that existence
// is checked before type. The empty name list proves that neither call reached the print step.
TEST_F(PrintServiceTest, MissingFilesFailFirstThenTypesThatCannotPrint)
{
    touch(path("notes.txt"));
    EXPECT_EQ(messageOf([&] { runTask(printer->print(path("gone.txt"))); }), "The file no longer exists.");
    EXPECT_EQ(messageOf([&] { runTask(printer->print(path("notes.txt"))); }),
              "Choose a Word (.docx), Excel (.xlsx) or PowerPoint (.pptx) file.");
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(PrintServiceTest, PdfPagesAreDrawnByTheEngineAtTheAskedWidth)
{
    touch(path("report.pdf"), orvel::testing::numberedPdf(3));
    EXPECT_TRUE(runTask(printer->print(path("report.pdf"))));
    EXPECT_EQ(names, QStringList{"report"});
    ASSERT_EQ(pages.size(), 3);
    for (const QImage& page : pages) {
        EXPECT_FALSE(page.isNull());
        EXPECT_LE(page.width(), 300);
        EXPECT_GT(page.height(), page.width()); // A4, upright
    }
    const PrintService::Document document = runTask(printer->documentFor(path("report.pdf")));
    // Three pages give the indices 0 to 2, so 7 is out of range. The test asks for some error, not
    // for a particular text.
    EXPECT_NE(messageOf([&] { runTask(document.page(7, 300)); }), "no error");
}

TEST_F(PrintServiceTest, AnImageIsOneFittedPageAndNoDialogMeansNothingPrinted)
{
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(path("holiday.png")));
    EXPECT_TRUE(runTask(printer->print(path("holiday.png"))));
    EXPECT_EQ(names, QStringList{"holiday"});
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().width(), 300);
    // The photo keeps its 3:2 shape: 1200 by 800 drawn at width 300 gives a height of 300 * 800 /
    // 1200 = 200.
    EXPECT_EQ(pages.first().height(), 200);

    touch(path("broken.png"), "not an image");
    EXPECT_EQ(messageOf([&] { runTask(printer->print(path("broken.png"))); }), "Could not render this page.");

    // The plugin channel is not served here: the print step answers false.
    PrintService plain(pdf.get(), nullptr, storage.get(), &plugins);
    EXPECT_FALSE(runTask(plain.print(path("holiday.png"))));
}

} // namespace
