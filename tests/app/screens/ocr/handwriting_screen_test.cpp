// The handwriting screen as a user works it, on the real recogniser: a photo
// of neat handwriting (the shipped Caveat hand) read into the field, edited
// and saved into "Exports" with its text trimmed, the actions that need
// text, a photo without any, and a share that cannot open.
#include "ocr_screen_fixture.h"

#include "screens/ocr/handwriting_screen.h"
#include "screens/ocr/scan_widgets.h"
#include "ui/kit/notice.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace orvel;
using namespace orvel::testing;

namespace handwriting_screen_test {
namespace {

// Reads a drawn handwritten note into an editable field and follows that text through saving,
// copying and sharing. readNote opens the screen and runs the recogniser, and most checks after
// that work on text typed by the test, since the recognised words may differ a little from those
// drawn. found() has three states that the tests rely on: no value before a reading, true when
// text was found and false when there was none. The field's content decides whether the three
// actions are enabled.
class HandwritingScreenTest : public OcrScreenTest {
protected:
    const QStringList noteLines = {QStringLiteral("Buy milk and eggs"), QStringLiteral("Call the garage today")};

    QString notePhoto()
    {
        return picture(QStringLiteral("note.png"),
                       drawTextScan(noteLines, 1400, 500, QStringLiteral("MarkupCaveat"), 80, 90).image);
    }

    // A null return means that the screen never opened; a reading that failed is reported here,
    // but the screen is still returned.
    HandwritingScreen* readNote()
    {
        auto* screen = openOcr<HandwritingScreen>(ToolId::handwriting, {notePhoto()});
        if (screen) {
            EXPECT_TRUE(pressAndWait(screen));
            expectNewestJobSucceeded();
        }
        return screen;
    }

    // False for a missing button as well as a disabled one, so a false answer alone doesn't prove
    // that the button is there.
    static bool enabled(QWidget* screen, const char* name)
    {
        auto* button = screen->findChild<QAbstractButton*>(QString::fromLatin1(name));
        return button && button->isEnabled();
    }
};

TEST_F(HandwritingScreenTest, ReadsTheNoteAndSavesTheEditedTextTrimmed)
{
    HandwritingScreen* screen = readNote();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->found(), true);
    EXPECT_NE(screen->findChild<Notice*>(QStringLiteral("handwritingNote")), nullptr);
    // Handwriting is not expected to be read perfectly: of the eight words, a recall of 0.75 asks
    // for six.
    EXPECT_GE(wordRecall(QStringLiteral("Buy milk and eggs Call the garage today").split(QLatin1Char(' ')),
                         screen->textField()->text()),
              0.75)
        << screen->textField()->text().toStdString();
    auto* field = screen->findChild<ScanField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->visibleLines(), 8);
    renderThree(QStringLiteral("handwriting"));

    // Replaces whatever was recognised, so from here on the exact text is known. The outer spaces
    // and the line break are there to be trimmed from the saved file.
    typeOver(screen->textField()->editor(), QStringLiteral("  Buy milk and eggs  \n"));
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("handwriting-save")); }));
    ASSERT_TRUE(screen->saved().has_value());
    EXPECT_EQ(QFileInfo(*screen->saved()).fileName(), QStringLiteral("note-text.txt"));
    EXPECT_EQ(QString::fromUtf8(readFileBytes(*screen->saved())), QStringLiteral("Buy milk and eggs"));
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(screen->scaffold()->doneSheet()->request().title, QStringLiteral("Saved to Exports"));
    // Saving again writes a second file.
    const QString first = *screen->saved();
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("handwriting-save")); }));
    EXPECT_NE(screen->saved(), first);
    EXPECT_TRUE(QFileInfo::exists(first));

    ASSERT_TRUE(clickNamed(screen, QStringLiteral("handwriting-copy")));
    // Copying trims too: the field still holds the spaces and the break that were typed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Buy milk and eggs"));

    // Only white space: nothing to copy, share or save; typing takes the panel away.
    typeOver(screen->textField()->editor(), QStringLiteral("   "));
    // Typing has to clear the saved file and its done sheet, which may happen in a later turn, so
    // it is waited for.
    waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000);
    EXPECT_FALSE(screen->saved().has_value());
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
    for (const char* name : {"handwriting-copy", "handwriting-share", "handwriting-save"}) {
        EXPECT_FALSE(enabled(screen, name)) << name;
    }
    // A single letter is enough to enable all three actions again.
    typeOver(screen->textField()->editor(), QStringLiteral("x"));
    for (const char* name : {"handwriting-copy", "handwriting-share", "handwriting-save"}) {
        EXPECT_TRUE(enabled(screen, name)) << name;
    }
}

TEST_F(HandwritingScreenTest, APhotoWithoutTextHidesTheFieldAndEmptiesIt)
{
    // The note is read first so that the field holds text which the blank photo must then remove.
    HandwritingScreen* screen = readNote();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->found(), true);
    QImage blank(900, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    screen->use(picture(QStringLiteral("blank.png"), blank));
    // Choosing a photo takes found() back to no value; only the reading below turns it into false.
    waitUntil([&] { return !screen->found().has_value(); }, 2000);
    EXPECT_FALSE(screen->found().has_value());
    EXPECT_EQ(screen->findChild<ScanField*>(), nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    EXPECT_EQ(screen->found(), false);
    EXPECT_NE(screen->findChild<Notice*>(QStringLiteral("handwritingNoText")), nullptr);
    EXPECT_EQ(screen->findChild<ScanField*>(), nullptr);
    // The field is still reachable through textField() while its widget is not shown, so old text
    // left in it would be seen here.
    EXPECT_EQ(screen->textField()->text(), QString());
}

TEST_F(HandwritingScreenTest, AShareThatCannotOpenIsShownWithoutARetry)
{
    HandwritingScreen* screen = readNote();
    ASSERT_NE(screen, nullptr);
    // The launcher still records the address but reports that it could not open it.
    launcher.takes = false;
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("handwriting-share")));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    EXPECT_EQ(dialogText("orvelDialogContent").toStdString(), "Could not open the share sheet.");
    for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
        EXPECT_NE(button->text(), QStringLiteral("Try again"));
    }
    answer(QStringLiteral("OK"));
    // One entry: the failed share was not tried a second time.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().scheme(), QStringLiteral("mailto"));
}

} // namespace
} // namespace handwriting_screen_test
