// The text-to-PDF screen as a user works it: text typed into the field,
// pasted or opened from a file, the options set, and the PDF read back.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "ui/dialogs/dialogs.h"
#include "screens/pdf/text_to_pdf_screen.h"
#include "ui/kit/labeled_slider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

using namespace orvel;
using namespace orvel::testing;

namespace text_to_pdf_screen_test {
namespace {

// Adds to the shared PDF fixture what these tests repeat: typing as key events, creating the PDF
// and reading its text back.
class TextToPdfScreenTest : public PdfToolTest {
protected:
    // Clears the language a test may have set. This goes through services, so it has to come
    // before the base fixture is torn down.
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    TextToPdfScreen* open() { return openScreen<TextToPdfScreen>(ToolId::textToPdf); }

    // Types text as key events, characters beyond ASCII as an input method sends them.
    static void typeText(QPlainTextEdit* field, const QString& text)
    {
        field->setFocus();
        // Walking UTF-32 code points keeps a character outside the basic plane in one event, where
        // a loop over QChar would send its two surrogate halves separately.
        for (const char32_t rune : text.toUcs4()) {
            if (rune == U'\n') {
                QTest::keyClick(field, Qt::Key_Return);
            } else if (rune < 128) {
                QTest::keyClick(field, char(rune));
            } else {
                // No key code fits such a character, so the event carries it as text, and that
                // text is what the editor inserts.
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString::fromUcs4(&rune, 1), Qt::NoModifier);
            }
        }
        QApplication::processEvents();
    }

    // Returns the path of the new PDF, or an empty string if there is no result once the wait of
    // at most 60 seconds ends. Callers that go on to read the file should check for that.
    QString createAndWait(TextToPdfScreen* screen)
    {
        EXPECT_TRUE(screen->primaryButton()->isEnabled());
        screen->primaryButton()->click();
        waitUntil([&] { return !screen->busy() && screen->result(); }, 60000);
        expectNewestJobSucceeded();
        return screen->result() ? screen->result()->file : QString();
    }

    QString textOf(const QString& pdf)
    {
        return runTask(services->pdf()->pageTexts(pdf, [](JobProgress) {})).join(QLatin1Char('\n'));
    }
};

TEST_F(TextToPdfScreenTest, TypedArabicAndChineseTextBecomeAPdfWithThatText)
{
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    // Blanks alone do not count as text, so the button has to stay disabled.
    typeText(screen->editor(), QStringLiteral("   "));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    // The blanks must go first, because the text is compared exactly after typing.
    screen->editor()->clear();
    const QString arabic = QStringLiteral("مرحبا بالعالم");
    const QString chinese = QStringLiteral("你好世界");
    typeText(screen->editor(), arabic + QLatin1Char('\n') + chinese);
    EXPECT_EQ(screen->text(), arabic + QLatin1Char('\n') + chinese);
    renderShots(QStringLiteral("text_to_pdf"));
    const QString saved = createAndWait(screen);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QFileInfo(saved).fileName(), arabic + QStringLiteral(".pdf"));
    EXPECT_EQ(screen->result()->pages, 1);
    const QString extracted = textOf(saved);
    EXPECT_TRUE(extracted.contains(chinese)) << extracted.toStdString();
    // The first word alone is enough, so a different gap between the two Arabic words in the
    // extracted text does not fail the test.
    EXPECT_TRUE(extracted.contains(arabic) || extracted.contains(QStringLiteral("مرحبا"))) << extracted.toStdString();
    renderShots(QStringLiteral("text_to_pdf_done"));
    renderOutputShot(saved, QStringLiteral("text_to_pdf_output"));

    // Changing the font size takes the result away.
    screen->setFontSize(14);
    EXPECT_FALSE(screen->result().has_value());
}

TEST_F(TextToPdfScreenTest, TheOutputIsNamedAfterTheFirstLineOrTheOpenedFile)
{
    struct Case {
        QString text;
        QString name;
    };
    // Expected rules, one or two per row: only the first line counts, and the name stops at a
    // later dot ("Budget 2.5 final" gives "Budget 2"). Outer blanks and a leading dot go, "/" and
    // "*" turn into "_", and 40 characters are cut to 32. When nothing is left, as with "...", the
    // name is "document".
    const QList<Case> cases{
        {QStringLiteral("Budget 2.5 final\nmore"), QStringLiteral("Budget 2")},
        {QStringLiteral("  a/b report  "), QStringLiteral("a_b report")},
        {QString(40, QLatin1Char('x')), QString(32, QLatin1Char('x'))},
        {QStringLiteral(".profile settings"), QStringLiteral("profile settings")},
        {QStringLiteral("...\nbody"), QStringLiteral("document")},
        {QStringLiteral("***"), QStringLiteral("___")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextToPdfScreen::nameFromText(c.text), c.name);
    }
    // Points to whole millimetres, at 25.4 / 72 each: 54 gives 19.05, so 19; 96 gives 33.87, so
    // 34; 18 gives 6.35, so 6. The middle one shows that the value is rounded, not cut off.
    EXPECT_EQ(TextToPdfScreen::marginMillimetres(54), 19);
    EXPECT_EQ(TextToPdfScreen::marginMillimetres(96), 34);
    EXPECT_EQ(TextToPdfScreen::marginMillimetres(18), 6);

    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    const QString notes = path(QStringLiteral("notes.md"));
    // The file starts with a UTF-8 byte order mark, which must not show up in the text, and holds
    // the byte FF, which is never valid in UTF-8 and has to become U+FFFD without spoiling the
    // rest.
    writeFileBytes(notes, QByteArray("\xEF\xBB\xBFHello \xFF world\nline two"));
    runTask(screen->openFile(notes));
    EXPECT_EQ(screen->text(), QStringLiteral("Hello \uFFFD world\nline two"));
    // The opened file's name wins over the first line, which would have given a name starting with
    // "Hello".
    EXPECT_EQ(screen->outputName(), QStringLiteral("notes"));
    const QString saved = createAndWait(screen);
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("notes.pdf"));
    EXPECT_TRUE(textOf(saved).contains(QStringLiteral("line two")));

    // Pasting goes back to the first line's name.
    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted title\nbody"));
    auto* paste = screen->findChild<QPushButton*>(QStringLiteral("textToPdfPaste"));
    ASSERT_NE(paste, nullptr);
    paste->click();
    ASSERT_TRUE(waitUntil([&] { return screen->text().startsWith(QStringLiteral("Pasted")); }, 2000));
    EXPECT_FALSE(screen->sourceName().has_value());
    EXPECT_EQ(screen->outputName(), QStringLiteral("Pasted title"));
    EXPECT_FALSE(screen->result().has_value());
    // Emptied so that the second paste below finds no text and has to answer with a message.
    QGuiApplication::clipboard()->setText(QString());
    // The frame was built again: the button is a new one.
    paste = screen->findChild<QPushButton*>(QStringLiteral("textToPdfPaste"));
    ASSERT_NE(paste, nullptr);
    paste->click();
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }, 2000));
    EXPECT_EQ(snackText(), QStringLiteral("The clipboard has no text."));
}

TEST_F(TextToPdfScreenTest, ATooLargeFileIsRefused)
{
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    const QString big = path(QStringLiteral("big.txt"));
    writeFileBytes(big, QByteArray(1600001, 'a'));
    // The task is kept in a variable and not run to its end here, so that the test can look for
    // the dialog and close it while the opening may still be under way.
    QCoro::Task<void> opening = screen->openFile(big);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10000));
    EXPECT_TRUE(screen->text().isEmpty());
    popIfCurrent(dialog());
}

TEST_F(TextToPdfScreenTest, Renders)
{
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    renderShots(QStringLiteral("text_to_pdf_empty"));
    screen->editor()->setPlainText(QStringLiteral("Quarterly notes\nThe figures went up."));
    screen->setPageSize(TextToPdfScreen::PageSize::letter);
    // The language changes after the text and page size are set, so the second shot shows them
    // under the Arabic interface. TearDown clears the locale again.
    setLanguage(QStringLiteral("ar"));
    renderShots(QStringLiteral("text_to_pdf_ar"));
}

} // namespace
} // namespace text_to_pdf_screen_test
