/*
 * Drives the split screen from a typed page count to the finished parts, then through the counts
 * it turns down. Both tests write their own PDF and open the screen on it. The first reads every
 * part back page by page, and the second makes sure that a refused count never became a job.
 */
#include "pdf_tool_fixture.h"

#include "screens/pdf/split_pdf_screen.h"

using namespace orvel;
using namespace orvel::testing;

using SplitPdfScreenTest = PdfToolTest;

TEST_F(SplitPdfScreenTest, SplitsIntoPartsOfTheChosenSize)
{
    const QString input = writePdf(QStringLiteral("book.pdf"), numberedPdf(5));
    auto* screen = openScreen<SplitPdfScreen>(ToolId::splitPdf, input);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->pagesField()->text(), QStringLiteral("1"));
    typeInto(screen->pagesField(), QStringLiteral("2"));
    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->request().message, QStringLiteral("Split into 3 parts."));
    const QStringList parts = done->request().outputs;
    ASSERT_EQ(parts.size(), 3);
    // Five pages at two per part give 2, 2 and 1, so the last part holds just the remainder.
    const QStringList texts{"p1 p2", "p3 p4", "p5"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QFileInfo(parts[i]).fileName(), QStringLiteral("book-part%1.pdf").arg(i + 1));
        EXPECT_TRUE(libraryPdfs().contains(parts[i]));
        EXPECT_EQ(pagesOf(parts[i]), texts[i]);
    }
    EXPECT_EQ(done->request().zipName, QStringLiteral("split-pdf"));

    // Typing drops the result.
    typeInto(screen->pagesField(), QStringLiteral("3"));
    EXPECT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000));
}

TEST_F(SplitPdfScreenTest, RefusesLettersAsTypedAndAnEmptyOrZeroCount)
{
    const QString input = writePdf(QStringLiteral("book.pdf"), numberedPdf(3));
    auto* screen = openScreen<SplitPdfScreen>(ToolId::splitPdf, input);
    ASSERT_NE(screen, nullptr);
    typeInto(screen->pagesField(), QStringLiteral("a-2b+"));
    // Only the digit survives out of "a-2b+", so neither a sign nor a letter can reach the count.
    EXPECT_EQ(screen->pagesField()->text(), QStringLiteral("2"));
    // "00" is zero in another spelling: a check for the exact text "0" would let it through.
    for (const QString& text : {QString(), QStringLiteral("0"), QStringLiteral("00")}) {
        typeInto(screen->pagesField(), text);
        screen->primaryButton()->click();
        EXPECT_EQ(snackText(), QStringLiteral("Enter how many pages each part should have.")) << text.toStdString();
    }
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);
}
