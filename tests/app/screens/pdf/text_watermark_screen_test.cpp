// The text watermark screen as a user works it, on the real engine.
#include "pdf_screen_fixture.h"

#include "screens/pdf/corner_picker.h"
#include "screens/pdf/text_watermark_screen.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

using TextWatermarkScreenTest = PdfScreenTest;

// Clicks the middle of a segment with a real mouse event, so the track's own hit testing is
// covered too. The events are processed before returning, so callers can check the outcome right
// away.
void clickSegment(SegmentTrack* track, int index)
{
    QTest::mouseClick(track, Qt::LeftButton, {}, track->segmentRect(index).center().toPoint());
    QApplication::processEvents();
}

} // namespace

TEST_F(TextWatermarkScreenTest, StartsWithItsDefaultsAndChecksTheText)
{
    const QString input = makePdf(QStringLiteral("memo.pdf"), 2);
    auto* screen = openScreen<TextWatermarkScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->textField(), nullptr);
    EXPECT_EQ(screen->textField()->text(), QStringLiteral("CONFIDENTIAL"));
    EXPECT_FALSE(screen->tiled());
    EXPECT_TRUE(screen->cornerPicker()->isVisible());
    EXPECT_EQ(screen->cornerPicker()->corner(), sheaf::PdfCorner::bottomRight);
    // The chips are picked by position: index 3 is the bottom right corner, and index 0, used
    // further down, is the top left.
    EXPECT_TRUE(screen->cornerPicker()->chips()[3]->isChecked());
    EXPECT_EQ(screen->opacitySlider()->valueText(), QStringLiteral("25%"));
    EXPECT_EQ(screen->sizeSlider()->valueText(), QStringLiteral("44 pt"));
    EXPECT_EQ(screen->angleSlider()->valueText(), QStringLiteral("-30°"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Add watermark"));

    // The angle moves in steps of 5 degrees.
    screen->angleSlider()->slider()->setValue(screen->angleSlider()->slider()->value() + 1);
    EXPECT_EQ(screen->rotation(), -25);
    EXPECT_EQ(screen->angleSlider()->slider()->maximum(), 36);
    renderShots(QStringLiteral("text_watermark"));

    // Blanks only: the message, and no job.
    screen->textField()->selectAll();
    QTest::keyClicks(screen->textField(), QStringLiteral("   "));
    screen->primaryButton()->click();
    // Gives a start that was queued by the click the chance to run, so that the job count below
    // would reveal it.
    QApplication::processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Enter the watermark text."));
    EXPECT_EQ(jobCount(), 0);
}

TEST_F(TextWatermarkScreenTest, RepeatedTextLandsOnEveryPageAndAnEditDropsTheResult)
{
    const QString input = makePdf(QStringLiteral("memo.pdf"), 2);
    auto* screen = openScreen<TextWatermarkScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    screen->textField()->selectAll();
    QTest::keyClicks(screen->textField(), QStringLiteral("  DRAFT "));

    // Repeat hides the corner picker; Single brings it back with its corner.
    clickSegment(screen->styleChoice(), 1);
    EXPECT_TRUE(screen->tiled());
    EXPECT_FALSE(screen->cornerPicker()->isVisible());
    // The click works on a hidden picker as well. The corner chosen here, while Repeat is on, is
    // the one that Single must show afterwards.
    screen->cornerPicker()->chips()[0]->click();
    clickSegment(screen->styleChoice(), 0);
    EXPECT_TRUE(screen->cornerPicker()->isVisible());
    EXPECT_EQ(screen->cornerPicker()->corner(), sheaf::PdfCorner::topLeft);
    clickSegment(screen->styleChoice(), 1);

    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("memo-watermarked.pdf"));
    const QStringList pages = runTask(pageTextsTask(output));
    ASSERT_EQ(pages.size(), 2);
    for (const QString& page : pages) {
        // A single watermark would put the word on the page once, so two or more occurrences on
        // each page tell the repeated style from it.
        EXPECT_GE(page.count(QStringLiteral("DRAFT")), 2) << page.toStdString();
    }
    DoneSheet* sheet = doneSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->request().outputs, QStringList{output});
    EXPECT_FALSE(sheet->request().message.has_value());
    EXPECT_EQ(services->jobs()->jobs().first()->title, QStringLiteral("Text watermark"));
    renderShots(QStringLiteral("text_watermark_done"));

    // Tapping the corner that is already chosen still counts as an edit.
    clickSegment(screen->styleChoice(), 0);
    ASSERT_TRUE(runAndWait(screen));
    ASSERT_NE(doneSheet(screen), nullptr);
    // Chip 0 has been the choice since the Repeat step, so this click changes no value. A screen
    // that reacted only to a changed corner would keep its outputs and fail below.
    screen->cornerPicker()->chips()[0]->click();
    QApplication::processEvents();
    EXPECT_TRUE(screen->outputs().isEmpty());
}

TEST_F(TextWatermarkScreenTest, TextInEveryScriptReadsBackAsTyped)
{
    // The shot name ends up both in the failure messages and in the name of the rendered image, so
    // it has to differ from row to row.
    const struct {
        const char* shot;
        const char* text;
    } cases[] = {
        {"latin", "Größe – 5 € · l’été"},
        {"greek", "Πρόχειρο"},
        {"cyrillic", "Черновик"},
        {"arabic", "مسودة سرية"},
        {"cjk", "草稿 機密"},
    };
    const QString input = makePdf(QStringLiteral("memo.pdf"), 1);
    auto* screen = openScreen<TextWatermarkScreen>(ToolId::textWatermark, input);
    ASSERT_NE(screen, nullptr);
    // Darker and level, so that the shot is easy to read.
    screen->opacitySlider()->slider()->setValue(screen->opacitySlider()->slider()->maximum());
    // The middle of the range is the level position, which the assertion below confirms before any
    // output is made.
    screen->angleSlider()->slider()->setValue((screen->angleSlider()->slider()->minimum() +
                                               screen->angleSlider()->slider()->maximum()) / 2);
    ASSERT_EQ(screen->rotation(), 0);
    // One screen and one input serve all the rows. Each run has to start from memo.pdf again: a
    // mark left over from the row before would break the exact comparison of the page text.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        typeInto(screen->textField(), text);
        ASSERT_TRUE(runAndWait(screen)) << c.shot;
        ASSERT_EQ(screen->outputs().size(), 1) << c.shot;
        const QStringList pages = runTask(pageTextsTask(screen->outputs().first()));
        ASSERT_EQ(pages.size(), 1);
        // The page's own "p1" comes first and the watermark after it. Full equality means that a
        // lost accent, a missing character or Arabic read back in reversed order fails the row.
        EXPECT_EQ(pages[0], QStringLiteral("p1 ") + text) << c.shot;
        renderOutputShot(screen->outputs().first(), QStringLiteral("text_watermark_output_") + QLatin1String(c.shot));
    }
}
