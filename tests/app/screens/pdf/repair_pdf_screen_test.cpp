/*
 * Checks both the wording of a repair report and a real repair. The plain test feeds hand-made
 * results to the summary function, while the fixture test breaks a PDF, runs it through the screen
 * and reads the repaired copy back from the library.
 */
#include "pdf_tool_fixture.h"

#include "screens/pdf/repair_pdf_screen.h"

using namespace orvel;
using namespace orvel::testing;

using RepairPdfScreenTest = PdfToolTest;

TEST(RepairPdfScreenRules, SummarySaysHowThePagesCameBackAndWhatWasLost)
{
    // Each result lists its path, the pages recovered, whether they became pictures, and the pages
    // the original had. The last case recovers 2 of 4, which adds the sentences about lost pages;
    // equal counts leave them out.
    const QList<std::pair<RepairResult, QString>> cases{
        {{QString(), 3, false, 3}, "Rebuilt the file structure; 3 pages recovered with their text and layout intact."},
        {{QString(), 1, false, 1}, "Rebuilt the file structure; 1 page recovered with their text and layout intact."},
        {{QString(), 2, true, 4},
         "Rebuilt 2 pages from the pages that could still be read. The file could not be fixed in place, so every "
         "page is now a picture and its text can’t be selected. Run Make searchable to get text back. Only 2 of 4 "
         "pages could be recovered. The rest were unreadable or too large to rebuild, so keep your original."}};
    for (const auto& [result, text] : cases) {
        EXPECT_EQ(RepairPdfScreen::summaryFor(result, *currentL10n()), text);
    }
}

TEST_F(RepairPdfScreenTest, RepairsADamagedFileIntoTheLibrary)
{
    // A file whose cross-reference table points nowhere.
    QByteArray bytes = numberedPdf(3);
    const qsizetype xref = bytes.lastIndexOf("startxref");
    ASSERT_GT(xref, 0);
    // Only the ending is replaced, so the page objects stay in the bytes and all three pages can
    // still be found.
    bytes = bytes.left(xref) + "startxref\n999999\n%%EOF\n";
    const QString input = writePdf(QStringLiteral("broken.pdf"), bytes);
    auto* screen = openScreen<RepairPdfScreen>(ToolId::repairPdf, input);
    ASSERT_NE(screen, nullptr);
    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->request().message,
              QStringLiteral("Rebuilt the file structure; 3 pages recovered with their text and layout intact."));
    const QString repaired = done->request().outputs.value(0);
    EXPECT_EQ(QFileInfo(repaired).fileName(), QStringLiteral("broken-repaired.pdf"));
    EXPECT_TRUE(libraryPdfs().contains(repaired));
    EXPECT_EQ(pagesOf(repaired), QStringLiteral("p1 p2 p3"));
}
