// The compare screen as a user works it: two versions of a real PDF, the
// comparison run as a job on the real engine, and the marked words read
// off the screen.
#include "pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "screens/pdf/compare_pdfs_screen.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/segment_track.h"
#include "ui/theme/theme_scope.h"

#include <QTextDocumentFragment>

#include <cmath>

using namespace orvel;
using namespace orvel::testing;

namespace compare_pdfs_screen_test {
namespace {

// A PDF whose pages carry the given texts in their text layer (an empty text: a page without text).
QByteArray comparePdfOf(const QStringList& pages)
{
    // Each text becomes one page: a blank white picture with the text as a single run beside it.
    // The picture carries no words, so whatever the comparison finds comes from the text runs.
    QList<PdfImagePage> imagePages;
    for (const QString& text : pages) {
        QImage image(120, 170, QImage::Format_RGB888);
        image.fill(Qt::white);
        PdfImagePage page = jpegPage(image, 90);
        if (!text.isEmpty()) {
            page.textRuns.append(PdfTextRun{text, 10, 50, 500, 20});
        }
        imagePages.append(page);
    }
    return PdfImageWriter::build(imagePages);
}

// Lets Qt parse the markup, so that a test compares the words in reading order and doesn't depend
// on how the marks are styled. Spaces at either end are dropped.
QString plainOf(const QString& html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
}

// Pixels of rect in image within a few levels of colour.
int pixelsOf(const QImage& image, QRect rect, QColor colour)
{
    int count = 0;
    // Clipping keeps pixelColor inside the image. A rect wholly outside becomes empty, the loops
    // don't run and the count is 0.
    rect = rect.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerance holds for each channel by itself and includes 4: red 200 against 204
            // matches, 205 does not.
            if (std::abs(c.red() - colour.red()) <= 4 && std::abs(c.green() - colour.green()) <= 4
                && std::abs(c.blue() - colour.blue()) <= 4) {
                ++count;
            }
        }
    }
    return count;
}

// colour at alpha over background.
QColor over(QColor background, QColor colour, double alpha)
{
    // A linear blend rounded to the nearest level: 255 under 55 at 0.28 gives 255 - 200 * 0.28 =
    // 199. The result is opaque, ready to compare with the pixels of a screenshot.
    const auto mix = [alpha](int b, int c) { return int(std::lround(b + (c - b) * alpha)); };
    return QColor(mix(background.red(), colour.red()), mix(background.green(), colour.green()),
                  mix(background.blue(), colour.blue()));
}

// Numbered words are all different, so a cut that is off by one word shows: wordsFrom(2, 3) gives
// w2, w3, w4.
QStringList wordsFrom(int from, int count)
{
    QStringList words;
    for (int i = from; i < from + count; ++i) {
        words << QStringLiteral("w%1").arg(i);
    }
    return words;
}

class ComparePdfsScreenTest : public PdfToolTest {
protected:
    // Renders leaves the app in Arabic. The locale is reset for every test, and before the base
    // teardown, while the fixture's services are still in use.
    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // Opens the screen with the original alone, checks that one file is not enough to start, then
    // fills the other slot. The result is null when the screen did not open, so callers assert on
    // it first. The file names matter: the note about a file without text quotes contract.pdf.
    ComparePdfsScreen* openWith(const QStringList& original, const QStringList& newer)
    {
        const QString a = writePdf(QStringLiteral("contract.pdf"), comparePdfOf(original));
        const QString b = writePdf(QStringLiteral("contract-v2.pdf"), comparePdfOf(newer));
        auto* screen = openScreen<ComparePdfsScreen>(ToolId::comparePdfs, a);
        if (screen) {
            EXPECT_EQ(screen->original(), a);
            EXPECT_FALSE(screen->primaryButton()->isEnabled());
            screen->setFile(false, b);
        }
        return screen;
    }

    // Presses the button as a user would and gives true once a result is there. It is for runs
    // that should succeed, since the newest job is expected to have done so; a run meant to fail
    // must press the button itself.
    bool compare(ComparePdfsScreen* screen)
    {
        if (!screen->primaryButton()->isEnabled()) {
            return false;
        }
        screen->primaryButton()->click();
        // Both conditions are needed: a screen that isn't busy may not have begun yet, or may have
        // failed without a result.
        const bool done = waitUntil([&] { return !screen->busy() && screen->diff(); }, 30000);
        expectNewestJobSucceeded();
        return done;
    }

    // A missing label gives an empty text, so the caller's comparison fails with a message instead
    // of crashing on a null pointer.
    static QString labelText(QWidget* screen, const QString& name)
    {
        auto* label = screen->findChild<KitLabel*>(name);
        return label ? label->text() : QString();
    }
};

TEST_F(ComparePdfsScreenTest, TwoVersionsShowTheInsertedAndRemovedWords)
{
    auto* screen = openWith({QStringLiteral("The quick brown fox"), QStringLiteral("jumps over the dog")},
                            {QStringLiteral("The quick red fox"), QStringLiteral("jumps over the lazy dog")});
    ASSERT_NE(screen, nullptr);
    renderShots(QStringLiteral("compare_pdfs"));
    ASSERT_TRUE(compare(screen));
    const TextDiff& diff = *screen->diff();
    // brown replaced by red counts as one change with a word removed and a word added; lazy is a
    // second change with one word added. Hence 2 changes, 2 added, 1 removed.
    EXPECT_EQ(diff.changes(), 2);
    EXPECT_EQ(diff.addedWords(), 2);
    EXPECT_EQ(diff.removedWords(), 1);
    EXPECT_EQ(labelText(screen, QStringLiteral("compareHeadline")), QStringLiteral("2 changes found"));
    EXPECT_EQ(labelText(screen, QStringLiteral("compareWords")), QStringLiteral("2 words added · 1 word removed"));
    EXPECT_FALSE(screen->note().has_value());
    const QStringList hunks = ComparePdfsScreen::hunksHtml(diff, Qt::red, Qt::green);
    ASSERT_EQ(hunks.size(), 2);
    // The removed word stands before the one that replaces it. The context runs on over the page
    // break and ends at the next change; its four words are below the limit of eight, so no
    // ellipsis appears.
    EXPECT_EQ(plainOf(hunks[0]), QStringLiteral("The quick brown red fox jumps over the"));
    EXPECT_TRUE(hunks[0].contains(QStringLiteral("line-through")));
    // Matching the end of the style together with the word proves that the bold mark begins
    // exactly at lazy.
    EXPECT_TRUE(hunks[1].contains(QStringLiteral("font-weight:600;\">lazy")));
    // Nothing was written.
    EXPECT_TRUE(libraryPdfs().isEmpty());
    renderShots(QStringLiteral("compare_pdfs_done"));

    auto* view = screen->findChild<ChoiceSegments*>(QStringLiteral("compareView"));
    ASSERT_NE(view, nullptr);
    // A real click on the second segment, so the way from the control to the screen's state is
    // tested too, which setShowWhole would pass by.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->segmentRect(1).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return screen->showWhole(); }, 2000));
    // Switching the view only changes how the result is shown; the diff stays.
    EXPECT_TRUE(screen->diff().has_value());
    renderShots(QStringLiteral("compare_pdfs_whole"));
    // A new file in a slot takes the result away.
    screen->setFile(true, *screen->newVersion());
    EXPECT_FALSE(screen->diff().has_value());
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("compareResult")), nullptr);
}

TEST_F(ComparePdfsScreenTest, TheResultTakesTheMainAreaBesideTheSlots)
{
    // The clause is long so that its text needs several lines, which gives the height checks below
    // something to catch. The replaced words on both pages provide added and removed marks alike.
    const QString clause = QStringLiteral("The supplier delivers the goods to the warehouse of the buyer within the "
                                          "agreed period and bears every cost of transport and insurance until then");
    QString changed = clause;
    changed.replace(QStringLiteral("warehouse"), QStringLiteral("office"))
        .replace(QStringLiteral("every"), QStringLiteral("the"));
    auto* screen = openWith({clause, clause + QStringLiteral(" Payment follows within thirty days")},
                            {changed, clause + QStringLiteral(" Payment follows within fourteen days")});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(compare(screen));
    const OrvelColors& colors = OrvelThemeContext::colors(screen);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole text" : "changes only");
        screen->setShowWhole(whole);
        // The switch of view must be laid out before any position or size is read.
        settleWindow();
        auto* result = screen->findChild<QWidget*>(QStringLiteral("compareResult"));
        auto* text = screen->findChild<QWidget*>(QStringLiteral("compareText"));
        auto* slot = screen->findChild<QWidget*>(QStringLiteral("compareOriginal"));
        ASSERT_TRUE(result && text && slot);
        ASSERT_TRUE(result->isVisible());
        // Both rects are in the coordinates of scope, the widget the screenshot is taken of, so
        // they can be compared with each other and used to look up pixels in the picture.
        const QRect shown(result->mapTo(scope.get(), QPoint(0, 0)), result->size());
        const QRect side(slot->mapTo(scope.get(), QPoint(0, 0)), slot->size());
        // Both slots stand in the options panel; the result before it, wider than the panel.
        EXPECT_EQ(
            screen->findChild<QWidget*>(QStringLiteral("compareNewVersion"))->mapTo(scope.get(), QPoint(0, 0)).x(),
            side.x());
        EXPECT_LT(shown.right(), side.left());
        EXPECT_GT(shown.width(), side.width() + 100);
        // Nothing of the result is cut off: every text shows whole inside it.
        EXPECT_EQ(result->visibleRegion().boundingRect(), result->rect());
        for (QLabel* label : text->findChildren<QLabel*>()) {
            // A wrapped text needs more height the narrower its label is, so the height is checked
            // against the width the label really got.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            const QRect at(label->mapTo(result, QPoint(0, 0)), label->size());
            EXPECT_TRUE(result->rect().contains(at)) << label->text().toStdString();
        }
        // The picture: the marked words are drawn in the main area, none in the panel.
        const QImage picture = keepScreenshot(
            scope.get(), whole ? QStringLiteral("compare_pdfs_main_whole") : QStringLiteral("compare_pdfs_main"));
        const QColor surface = kit::roles(screen).surface;
        // The strip from the left edge of the slots to the right edge of the window, over the full
        // height.
        const QRect panel(side.left(), 0, scope->width() - side.left(), scope->height());
        // The marks are translucent, so the colour to look for is their blend with the surface,
        // not the theme colour itself.
        for (const QColor mark : {over(surface, colors.success, 0.28), over(surface, colors.danger, 0.24)}) {
            EXPECT_GT(pixelsOf(picture, shown, mark), 200) << mark.name().toStdString();
            EXPECT_EQ(pixelsOf(picture, panel, mark), 0) << mark.name().toStdString();
        }
    }
}

TEST_F(ComparePdfsScreenTest, TheSameWordsWithOtherSpacingAreNoDifference)
{
    // The two differ in a double space and in the page that holds "three", so neither spacing nor
    // page breaks may count as a change.
    auto* screen = openWith({QStringLiteral("one  two three"), QStringLiteral("four")},
                            {QStringLiteral("one two"), QStringLiteral("three four")});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(compare(screen));
    EXPECT_TRUE(screen->diff()->identical());
    EXPECT_EQ(labelText(screen, QStringLiteral("compareHeadline")), QStringLiteral("No differences in the text"));
    // An identical pair still has a result, but with nothing marked there is neither a choice of
    // view nor a text to show.
    EXPECT_EQ(screen->findChild<ChoiceSegments*>(QStringLiteral("compareView")), nullptr);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("compareText")), nullptr);
}

TEST_F(ComparePdfsScreenTest, AnOriginalWithoutTextIsNamedAndEveryNewWordIsAdded)
{
    auto* screen = openWith({QString(), QString()}, {QStringLiteral("fresh words here")});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(compare(screen));
    EXPECT_EQ(screen->note(), QStringLiteral("contract.pdf has no readable text. Scanned pages are pictures; run Make "
                                             "searchable on them first, then compare again."));
    EXPECT_EQ(screen->diff()->addedWords(), 3);
    EXPECT_EQ(labelText(screen, QStringLiteral("compareNote")), *screen->note());
}

TEST_F(ComparePdfsScreenTest, AFileTheEngineCannotOpenFailsTheRun)
{
    auto* screen = openWith({QStringLiteral("text")}, {QStringLiteral("text")});
    ASSERT_NE(screen, nullptr);
    // Replaces the good new version with a file of no bytes. The button still starts the run, and
    // the failure comes from the job.
    screen->setFile(false, writePdf(QStringLiteral("empty.pdf"), {}));
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 20000));
    EXPECT_EQ(dialogText("orvelDialogContent"), QStringLiteral("The selected PDF is empty or damaged."));
    EXPECT_FALSE(screen->diff().has_value());
    popIfCurrent(dialog());
}

TEST_F(ComparePdfsScreenTest, HunksShowEightWordsOfContextAndTheFirstTwoHundred)
{
    // Nine same words between two changes: cut on both sides; eight: whole.
    for (const int between : {9, 8}) {
        // With nine words, the first hunk keeps w1 to w8 and the second w2 to w9, so the hunks
        // overlap and each has an ellipsis at its cut. With eight, both show all of them and no
        // ellipsis.
        SCOPED_TRACE(between);
        TextDiff diff;
        diff.spans = {{DiffKind::removed, QStringLiteral("old")},
                      {DiffKind::same, wordsFrom(1, between).join(QLatin1Char(' '))},
                      {DiffKind::added, QStringLiteral("new")}};
        const QStringList hunks = ComparePdfsScreen::hunksHtml(diff, Qt::red, Qt::green);
        ASSERT_EQ(hunks.size(), 2);
        const QString middle = wordsFrom(1, between).join(QLatin1Char(' '));
        if (between == 9) {
            EXPECT_EQ(plainOf(hunks[0]), QStringLiteral("old ") + wordsFrom(1, 8).join(QLatin1Char(' ')) + QStringLiteral(" …"));
            EXPECT_EQ(plainOf(hunks[1]), QStringLiteral("… ") + wordsFrom(2, 8).join(QLatin1Char(' ')) + QStringLiteral(" new"));
        } else {
            EXPECT_EQ(plainOf(hunks[0]), QStringLiteral("old ") + middle);
            EXPECT_EQ(plainOf(hunks[1]), middle + QStringLiteral(" new"));
        }
    }
    TextDiff many;
    // One same word between additions is enough to keep them apart as 201 hunks. The count reports
    // all of them, while the list stops at 200.
    for (int i = 0; i < 201; ++i) {
        many.spans.append({DiffKind::same, QStringLiteral("s%1").arg(i)});
        many.spans.append({DiffKind::added, QStringLiteral("a%1").arg(i)});
    }
    EXPECT_EQ(ComparePdfsScreen::hunkCount(many), 201);
    EXPECT_EQ(ComparePdfsScreen::hunksHtml(many, Qt::red, Qt::green).size(), 200);
    // The whole text stops after the span that reaches the budget.
    TextDiff longText;
    // Spans a to e have 15,000 letters each: 30,000 after b, 45,000 after c. That c appears whole
    // and d not at all puts the budget above 30,000 and no higher than 45,000, and shows that a
    // span is not cut in the middle.
    for (int i = 0; i < 5; ++i) {
        longText.spans.append({i % 2 ? DiffKind::added : DiffKind::same, QString(15000, QChar(u'a' + i))});
    }
    const QString whole = plainOf(ComparePdfsScreen::wholeHtml(longText, Qt::red, Qt::green));
    EXPECT_TRUE(whole.contains(QString(15000, u'c')));
    EXPECT_FALSE(whole.contains(QString(10, u'd')));
}

TEST_F(ComparePdfsScreenTest, Renders)
{
    auto* empty = openScreen<ComparePdfsScreen>(ToolId::comparePdfs);
    ASSERT_NE(empty, nullptr);
    renderShots(QStringLiteral("compare_pdfs_empty"));
    // The empty screen leaves the navigator before the next one is opened.
    navigator()->pop();
    settleWindow();
    auto* screen = openWith({QStringLiteral("Payment is due in thirty days after delivery of the goods")},
                            {QStringLiteral("Payment is due in fourteen days after delivery of all goods")});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(compare(screen));
    // The language changes while the result is showing, so the picture covers a finished
    // comparison redrawn from right to left.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    settleWindow();
    renderShots(QStringLiteral("compare_pdfs_ar"));
}

} // namespace
} // namespace compare_pdfs_screen_test
