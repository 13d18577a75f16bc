/*
 * Tests the resize tool from the parsing of a typed size up to the saved PDF. The plain test calls
 * the size parser directly; the others open the screen on PDFs built here with known page sizes,
 * press its buttons and inspect the output or the job count. A run passes the range check first
 * and then, for a strong reduction, a question to the user, and a job starts only after both.
 * Later edits must take away a result already shown.
 */
#include "pdf_tool_fixture.h"

#include "core/app_exception.h"
#include "screens/pdf/resize_pdf_screen.h"

#include <QLineEdit>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Pages of the given sizes in points, each a small picture with its number as text.
QByteArray sizedPdf(const QList<QSizeF>& sizes)
{
    QList<PdfImagePage> imagePages;
    for (int i = 0; i < sizes.size(); ++i) {
        PdfImagePage page = jpegPage(photo(60, 80, quint32(i + 1)), 80, sizes[i].width(), sizes[i].height());
        page.textRuns.append(PdfTextRun{QStringLiteral("p%1").arg(i + 1), 20, 20, 60, 14});
        imagePages.append(page);
    }
    // The sizes list alone decides the page count and order: entry i becomes the page with the
    // text p(i + 1).
    return PdfImageWriter::build(imagePages);
}

class ResizePdfScreenTest : public PdfToolTest {
protected:
    static void choose(ResizePdfScreen* screen, ResizePdfScreen::PageSize size)
    {
        screen->chipFor(size)->click();
        // The click's queued work has to run before callers look at the custom fields, whose
        // visibility depends on the chosen size.
        QApplication::processEvents();
    }
};

} // namespace

TEST(ResizePdfScreenRules, CustomSizesReadMillimetresWithinRange)
{
    // Both ends of the range, 13 and 2000, are accepted, a comma works as the decimal sign and
    // outer spaces are ignored. The words nan and inf are listed because number parsers may accept
    // them, yet neither is a usable length.
    const QList<std::pair<QString, std::optional<double>>> cases{
        {"210", 210}, {"210,5", 210.5}, {" 13 ", 13}, {"2000", 2000},
        {"12.9", std::nullopt}, {"2000.1", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}};
    for (const auto& [text, mm] : cases) {
        if (mm) {
            const QSizeF size = ResizePdfScreen::customPoints(text, QStringLiteral("297"));
            // Millimetres become points through inches: 210 / 25.4 * 72 is about 595.28, the width
            // of A4.
            EXPECT_NEAR(size.width(), *mm / 25.4 * 72, 1e-9) << text.toStdString();
            EXPECT_NEAR(size.height(), 297 / 25.4 * 72, 1e-9);
        } else {
            // Bad text goes in as the height beside a valid width, while good text above is tried
            // as the width, so both arguments get read.
            EXPECT_THROW(ResizePdfScreen::customPoints(QStringLiteral("210"), text), AppException) << text.toStdString();
        }
    }
}

TEST_F(ResizePdfScreenTest, PutsEveryPageOnTheChosenPaperAndKeepsThoseThatFit)
{
    // The middle page already has A4 measures, which is why the message counts two pages resized
    // and one left alone.
    const QString input = writePdf(QStringLiteral("mixed.pdf"), sizedPdf({{612, 792}, {595.28, 841.89}, {612, 792}}));
    auto* screen = openScreen<ResizePdfScreen>(ToolId::resizePdf, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->size(), ResizePdfScreen::PageSize::a4);
    EXPECT_TRUE(screen->keepOrientation());
    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->request().message,
              QStringLiteral("Resized 2 pages to A4, scaled to fit and centred. 1 already fit and were left as they "
                             "were."));
    const QString resized = done->request().outputs.value(0);
    EXPECT_EQ(QFileInfo(resized).fileName(), QStringLiteral("mixed-resized.pdf"));
    const PdfInspection info = inspect(resized);
    ASSERT_EQ(info.pageCount, 3);
    for (const auto& page : info.pages) {
        // Half a point of tolerance covers rounding, yet an untouched letter page, 612 wide, would
        // still fail.
        EXPECT_NEAR(page.width, 595.28, 0.5);
        EXPECT_NEAR(page.height, 841.89, 0.5);
    }
}

TEST_F(ResizePdfScreenTest, CustomSizeIsValidatedBeforeAnythingRuns)
{
    const QString input = writePdf(QStringLiteral("letter.pdf"), sizedPdf({{612, 792}}));
    auto* screen = openScreen<ResizePdfScreen>(ToolId::resizePdf, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->customRow()->isVisible());
    EXPECT_EQ(screen->chipFor(ResizePdfScreen::PageSize::custom)->text(), QStringLiteral("Custom"));
    choose(screen, ResizePdfScreen::PageSize::custom);
    ASSERT_TRUE(screen->widthField()->isVisible());
    EXPECT_EQ(screen->widthField()->text(), QStringLiteral("210"));
    EXPECT_EQ(screen->heightField()->text(), QStringLiteral("297"));
    // 12.9 lies just under the lower limit of 13, so the click must end in a notice instead of a
    // job.
    typeInto(screen->widthField(), QStringLiteral("12.9"));
    screen->primaryButton()->click();
    EXPECT_EQ(snackText(), QStringLiteral("Enter a width and height between 13 and 2000 mm."));
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);

    // 100 by 100 mm from a letter page: the biggest change keeps 36 %, which asks first.
    typeInto(screen->widthField(), QStringLiteral("100"));
    typeInto(screen->heightField(), QStringLiteral("100"));
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5000));
    // 100 mm is about 283.5 points. The width ratio is 283.5 / 612 = 0.46 and the height ratio
    // 283.5 / 792 = 0.36; the smaller one makes the whole page fit, so it is the one reported.
    EXPECT_EQ(dialogText(), QStringLiteral("Pages will shrink a lot"));
    EXPECT_TRUE(dialogText("orvelDialogContent")
                    .startsWith(QStringLiteral("The biggest change scales a page to 36% of its size.")))
        << dialogText("orvelDialogContent").toStdString();
    answer(QStringLiteral("Cancel"));
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);
    // The sizes are still in the fields after Cancel, so a second click asks the same question
    // again.
    screen->primaryButton()->click();
    answer(QStringLiteral("Continue anyway"));
    ASSERT_TRUE(waitUntil([&] { return jobCount() == 1 && !screen->busy(); }, 60000));
    DoneSheet* done = doneSheet(screen);
    ASSERT_NE(done, nullptr);
    const PdfInspection info = inspect(done->request().outputs.value(0));
    ASSERT_EQ(info.pageCount, 1);
    EXPECT_NEAR(info.pages[0].width, 100 / 25.4 * 72, 0.5);
}

TEST_F(ResizePdfScreenTest, TypingACustomSizeDropsAShownResult)
{
    const QString input = writePdf(QStringLiteral("letter.pdf"), sizedPdf({{612, 792}}));
    auto* screen = openScreen<ResizePdfScreen>(ToolId::resizePdf, input);
    ASSERT_NE(screen, nullptr);
    choose(screen, ResizePdfScreen::PageSize::custom);
    const struct {
        const char* field;
        // A pointer to the getter lets one loop body type into either field.
        QLineEdit* (ResizePdfScreen::*of)() const;
        const char* text;
    } cases[] = {
        {"width", &ResizePdfScreen::widthField, "200"},
        {"height", &ResizePdfScreen::heightField, "290"},
    };
    for (const auto& c : cases) {
        // Every round needs a fresh result to drop. The second one runs with the width of 200 left
        // by the first, so only the height edit can clear it.
        ASSERT_NE(runToSheet(screen), nullptr) << c.field;
        typeInto((screen->*c.of)(), QString::fromLatin1(c.text));
        EXPECT_TRUE(screen->outputs().isEmpty()) << c.field;
        drainEvents(); // what is queued has run: no wrong done sheet
        EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr) << c.field;
    }
}
