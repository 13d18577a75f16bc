// The redact screen as a user works it: a real PDF paged through, boxes
// drawn on the canvas and found by text, and the saved file checked for any
// trace of what was blacked out, in its text and in its bytes.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "ui/dialogs/dialogs.h"
#include "screens/pdf/redact_pdf_screen.h"
#include "ui/kit/kit_label.h"

#include "support/owner_only_pdf.h"
#include "support/pdf_file.h"

#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace redact_pdf_screen_test {
namespace {

// Pages whose uncompressed content says "Page n TOPSECRET plan", with a
// document title, an author and a document script.
QByteArray secretPdf(int pages)
{
    // An object's number is its position in this list counted from 1: catalogue 1, page tree 2,
    // script 3, font 4, then the pages, then their contents, and the document information last.
    // The references below are written from these positions, so inserting an object shifts them.
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Pages start at object 5. With three pages they are 5, 6 and 7, and their contents 8, 9
        // and 10.
        kids += QByteArray::number(5 + i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript << /Names [(hello) 3 0 R] >> >> >>";
    objects << "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    objects << "<< /S /JavaScript /JS (app.alert\\('hidden script'\\)) >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
                   " /Contents "
                       + QByteArray::number(5 + pages + i) + " 0 R >>";
    }
    for (int i = 0; i < pages; ++i) {
        // Written without a filter, so the words stand readable in the source file's bytes.
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + " TOPSECRET plan) Tj ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    objects << "<< /Title (Secret title) /Author (Agent Smith) >>";
    // The information dictionary was appended last, so its number equals the list's size: 11 for
    // three pages.
    return pdfFromObjects(objects, "/Info " + QByteArray::number(objects.size()) + " 0 R");
}

class RedactPdfScreenTest : public PdfToolTest {
protected:
    void TearDown() override
    {
        // Returns to the default locale, because one test switches to Arabic. It has to happen
        // before the base tears down, while the services are still there.
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    RedactPdfScreen* openWith(int pages, const QString& name = QStringLiteral("plan.pdf"))
    {
        auto* screen = openScreen<RedactPdfScreen>(ToolId::redactPdf, writePdf(name, secretPdf(pages)));
        if (screen) {
            // Waits for the first page's image and the canvas as well as the inspection, because
            // drag() works from the canvas size.
            waitUntil([&] { return screen->inspection() && screen->imagePage() == 0 && screen->canvas(); }, 20000);
            settleWindow();
        }
        return screen;
    }

    // Looked up on each call rather than kept, and empty when the screen shows no page label.
    static QString label(QWidget* screen)
    {
        auto* where = screen->findChild<KitLabel*>(QStringLiteral("redactPageLabel"));
        return where ? where->text() : QString();
    }

    static QPushButton* button(QWidget* screen, const QString& name)
    {
        return screen->findChild<QPushButton*>(name);
    }

    // Drags a box over the canvas from one fraction of it to another.
    static void drag(RedactPdfScreen* screen, QPointF from, QPointF to)
    {
        BoxCanvas* canvas = screen->canvas();
        // Points are fractions of the canvas, so the tests do not depend on its size. On a canvas
        // 500 wide, 0.1 becomes pixel 50.
        const auto at = [&](QPointF f) { return QPoint(int(f.x() * canvas->width()), int(f.y() * canvas->height())); };
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(from));
        // Moves by way of the middle, so the canvas sees a drag with steps and not a jump to the
        // end.
        QTest::mouseMove(canvas, at((from + to) / 2));
        QTest::mouseMove(canvas, at(to));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(to));
        QApplication::processEvents();
        settleWindow();
    }

    void goTo(RedactPdfScreen* screen, int page)
    {
        screen->goTo(page);
        // Waits for the image of the requested page, so a box is not drawn while the previous page
        // is still on view.
        waitUntil([&] { return screen->imagePage() == page && screen->canvas(); }, 20000);
        settleWindow();
    }
};

// Marks a word by search, saves, and looks for it in the output both as page text and as raw
// bytes.
TEST_F(RedactPdfScreenTest, AWordFoundOnThreePagesIsGoneFromTheTextAndTheBytes)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(label(screen), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Draw a box to redact"));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    renderShots(QStringLiteral("redact_pdf"));

    // The spaces around the word have to be trimmed: the pages hold it with single spaces, so the
    // text as typed would not match.
    typeInto(screen->findField(), QStringLiteral("  TOPSECRET "));
    button(screen, QStringLiteral("redactMarkAll"))->click();
    // The word stands once on each of the three pages, which makes three boxes.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->boxCount() == 3; }, 20000));
    EXPECT_EQ(snackText(), QStringLiteral("Marked 3 matches. Review them, then save."));
    EXPECT_EQ(label(screen), QStringLiteral("Page 1 of 3 · 3 boxes"));
    // Counts the pages that have boxes, not the boxes; here both are three.
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Redact 3 pages and save"));
    renderShots(QStringLiteral("redact_pdf_marked"));

    // Taken before the click, so the wait below can tell that a new job was added.
    const int before = jobCount();
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return jobCount() > before && !screen->busy() && screen->result(); }, 60000));
    expectNewestJobSucceeded();
    // Copied, because the screen drops its own result when a box is drawn at the end of the test.
    const RedactionResult result = *screen->result();
    EXPECT_EQ(result.boxes, 3);
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("plan-redacted.pdf"));
    // The text check and the byte check complete each other: text inside a compressed stream would
    // escape a byte search, and leftovers that belong to no page would escape the text extraction.
    EXPECT_FALSE(pagesOf(result.file).contains(QStringLiteral("TOPSECRET")));
    QFile saved(result.file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_FALSE(bytes.contains("TOPSECRET"));
    // The title and the script lie outside the pages, so covering the page text would not remove
    // them.
    EXPECT_FALSE(bytes.contains("Secret title"));
    EXPECT_FALSE(bytes.contains("hidden script"));
    EXPECT_EQ(inspect(result.file).pageCount, 3);
    EXPECT_FALSE(inspect(result.file).title.has_value());
    // The source keeps its text.
    EXPECT_TRUE(pagesOf(*screen->file()).contains(QStringLiteral("TOPSECRET")));
    // The help gives way to the result and comes back when the result goes, as the end of the test
    // checks.
    EXPECT_EQ(screen->findChild<KitLabel*>(QStringLiteral("redactHelp")), nullptr);
    renderShots(QStringLiteral("redact_pdf_done"));
    renderOutputShot(result.file, QStringLiteral("redact_pdf_output"));

    // One more box takes the result away and brings the help back.
    drag(screen, {0.1, 0.5}, {0.4, 0.6});
    ASSERT_TRUE(waitUntil([&] { return !screen->result(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<KitLabel*>(QStringLiteral("redactHelp")) != nullptr; }, 2000));
}

// A PDF that opens without a password but forbids changes keeps that owner
// password when redacted, as the PDF service keeps it; only the redacted
// text is gone.
TEST_F(RedactPdfScreenTest, AnOwnerProtectedPdfStaysProtectedWithTheWordGone)
{
    const QString plain = writePdf(QStringLiteral("plain.pdf"), secretPdf(2));
    const QString input = path(QStringLiteral("protected-plan.pdf"));
    runTask(ownerOnlyCopy(plain, input));
    // Makes sure the input really is encrypted, or the same check on the output would show
    // nothing.
    ASSERT_TRUE(inspect(input).isEncrypted);
    // Opened directly, because openWith() writes an unprotected PDF of its own.
    auto* screen = openScreen<RedactPdfScreen>(ToolId::redactPdf, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->inspection() && screen->imagePage() == 0 && screen->canvas(); }, 20000));
    EXPECT_EQ(label(screen), QStringLiteral("Page 1 of 2"));

    typeInto(screen->findField(), QStringLiteral("TOPSECRET"));
    button(screen, QStringLiteral("redactMarkAll"))->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->boxCount() == 2; }, 20000));
    const int before = jobCount();
    screen->primaryButton()->click();
    // A new job, an idle screen and a result are all waited for, as the job is counted before its
    // result is there.
    ASSERT_TRUE(waitUntil([&] { return jobCount() > before && !screen->busy() && screen->result(); }, 60000));
    expectNewestJobSucceeded();
    const RedactionResult result = *screen->result();
    EXPECT_EQ(QFileInfo(result.file).fileName(), QStringLiteral("protected-plan-redacted.pdf"));
    const PdfInspection saved = inspect(result.file);
    EXPECT_TRUE(saved.isEncrypted);
    EXPECT_EQ(saved.pageCount, 2);
    EXPECT_FALSE(saved.title.has_value());
    const QString text = pagesOf(result.file);
    EXPECT_FALSE(text.contains(QStringLiteral("TOPSECRET")));
    EXPECT_FALSE(readFileBytes(result.file).contains("owner-secret"));
    // The protected source is left as it was.
    EXPECT_TRUE(pagesOf(input).contains(QStringLiteral("TOPSECRET")));
    EXPECT_TRUE(inspect(input).isEncrypted);
}

// Puts three boxes on the second page and one on the first, then checks that undo and clear touch
// the page on view and leave the other alone.
TEST_F(RedactPdfScreenTest, DrawnBoxesBelongToTheirPageAndUndoActsOnThePageShown)
{
    auto* screen = openWith(3);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(button(screen, QStringLiteral("redactPrevPage"))->isEnabled());
    goTo(screen, 1);
    for (int i = 0; i < 3; ++i) {
        // The boxes run from 0.1 to 0.2, 0.3 to 0.4 and 0.5 to 0.6 of the height, so they do not
        // overlap.
        drag(screen, {0.1, 0.1 + 0.2 * i}, {0.5, 0.2 + 0.2 * i});
    }
    EXPECT_EQ(screen->current().size(), 3);
    goTo(screen, 0);
    // Undo and Clear page wait for a box on the page shown.
    EXPECT_FALSE(button(screen, QStringLiteral("redactUndo"))->isEnabled());
    EXPECT_FALSE(button(screen, QStringLiteral("redactClearPage"))->isEnabled());
    drag(screen, {0.2, 0.2}, {0.6, 0.3});
    // The label counts boxes over the whole document, three and one, while the button counts the
    // two pages that have some.
    EXPECT_EQ(label(screen), QStringLiteral("Page 1 of 3 · 4 boxes"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Redact 2 pages and save"));
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
    ASSERT_TRUE(button(screen, QStringLiteral("redactUndo"))->isEnabled());
    button(screen, QStringLiteral("redactUndo"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->boxCount() == 3; }, 2000));
    // The box undone is the one on this page; the three left belong to the second page.
    EXPECT_TRUE(screen->current().isEmpty());
    goTo(screen, 2);
    EXPECT_FALSE(button(screen, QStringLiteral("redactNextPage"))->isEnabled());
    goTo(screen, 1);
    button(screen, QStringLiteral("redactClearPage"))->click();
    // Clearing the second page removes the last three boxes, and without a box there is nothing to
    // save.
    ASSERT_TRUE(waitUntil([&] { return screen->boxCount() == 0; }, 2000));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());

    // Another PDF starts on its first page without boxes.
    drag(screen, {0.2, 0.2}, {0.6, 0.3});
    // Opened while a box is drawn and a later page is shown, so both have to be reset. With a
    // single page, neither page button has anywhere to go.
    runTask(screen->open(writePdf(QStringLiteral("one.pdf"), secretPdf(1))));
    ASSERT_TRUE(waitUntil([&] { return screen->imagePage() == 0 && screen->canvas(); }, 20000));
    EXPECT_EQ(screen->page(), 0);
    EXPECT_EQ(screen->boxCount(), 0);
    EXPECT_FALSE(button(screen, QStringLiteral("redactPrevPage"))->isEnabled());
    EXPECT_FALSE(button(screen, QStringLiteral("redactNextPage"))->isEnabled());
}

// The header and page buttons draw the kit's icons, not text characters.
TEST_F(RedactPdfScreenTest, HeaderAndPageButtonsDrawIconsNotCharacters)
{
    auto* screen = openWith(2);
    ASSERT_NE(screen, nullptr);
    drag(screen, {0.2, 0.2}, {0.6, 0.3});
    for (const char* name :
         {"redactUndo", "redactClearPage", "redactChooseAnother", "redactPrevPage", "redactNextPage"}) {
        expectIconButton(screen, name);
    }
    // Looks through the text the screen paints, so a character standing in for an icon is found
    // wherever it is drawn.
    for (const QString& line : paintedLines(screen)) {
        for (const QString& glyph : {QStringLiteral("‹"), QStringLiteral("›"), QStringLiteral("⌫"), QStringLiteral("↶"),
                                     QStringLiteral("📂")}) {
            EXPECT_FALSE(line.contains(glyph)) << line.toStdString();
        }
    }
}

TEST_F(RedactPdfScreenTest, ATextWithoutHitsLeavesTheBoxesAndSaysSo)
{
    auto* screen = openWith(2);
    ASSERT_NE(screen, nullptr);
    // Drawn first, so there is a box that a failed search could wrongly remove.
    drag(screen, {0.2, 0.2}, {0.6, 0.3});
    typeInto(screen->findField(), QStringLiteral(" nowhere "));
    // Return in the field starts the search, just as the button for marking does.
    QTest::keyClick(screen->findField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty() && !screen->busy(); }, 20000));
    // The message quotes the word without the spaces typed around it.
    EXPECT_EQ(snackText(), QStringLiteral("No “nowhere” found. Scanned pages have no text to search, so draw boxes "
                                          "over them instead."));
    EXPECT_EQ(screen->boxCount(), 1);
}

TEST_F(RedactPdfScreenTest, Renders)
{
    auto* empty = openScreen<RedactPdfScreen>(ToolId::redactPdf);
    ASSERT_NE(empty, nullptr);
    renderShots(QStringLiteral("redact_pdf_empty"));
    // Takes the empty screen away before the one with a document is opened.
    navigator()->pop();
    settleWindow();
    auto* screen = openWith(2);
    ASSERT_NE(screen, nullptr);
    drag(screen, {0.1, 0.1}, {0.7, 0.18});
    // Switched after the box is drawn, so the picture shows an open document with a box turning to
    // a right-to-left language. TearDown resets the locale.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    renderShots(QStringLiteral("redact_pdf_ar"));
}

} // namespace
} // namespace redact_pdf_screen_test
