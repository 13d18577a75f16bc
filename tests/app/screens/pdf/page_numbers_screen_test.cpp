// The page numbers screen as a user works it, on the real engine.
#include "pdf_screen_fixture.h"

#include "screens/pdf/corner_picker.h"
#include "screens/pdf/page_numbers_screen.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <functional>

using namespace orvel;
using namespace orvel::testing;

namespace {

using PageNumbersScreenTest = PdfScreenTest;

} // namespace

// Drives the page numbers screen by typing and clicking, then checks either the snack that refuses
// a run or the text read back from the finished PDF. Each test writes its own input and opens its
// own screen, and a run is waited for before outputs() is read. The tests hold the screen to three
// rules: a bad number starts no job, numbering begins at the chosen page and leaves earlier pages
// as they were, and changing an option empties a result already shown.
TEST_F(PageNumbersScreenTest, DefaultsAndTheChecksOfTheTwoNumbers)
{
    const QString input = makePdf(QStringLiteral("deck.pdf"), 3);
    auto* screen = openScreen<PageNumbersScreen>(ToolId::pageNumbers, input);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->startAtField(), nullptr);
    EXPECT_EQ(screen->style(), PageNumberStyle::plain);
    EXPECT_EQ(screen->prefixField()->text(), QString());
    EXPECT_EQ(screen->startAtField()->text(), QStringLiteral("1"));
    EXPECT_EQ(screen->fromPageField()->text(), QStringLiteral("1"));
    EXPECT_EQ(screen->cornerPicker()->corner(), sheaf::PdfCorner::bottomRight);
    EXPECT_EQ(screen->sizeSlider()->valueText(), QStringLiteral("12 pt"));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Add page numbers"));
    renderShots(QStringLiteral("page_numbers"));

    // Only digits go in.
    typeInto(screen->startAtField(), QStringLiteral("a-7b"));
    // The text is typed key by key, so the letters and the minus are dropped one at a time and
    // only the 7 stays. A negative start therefore cannot be typed.
    EXPECT_EQ(screen->startAtField()->text(), QStringLiteral("7"));

    // Each row breaks one number and keeps the other valid, so the message can come from one check
    // only. Zero is refused for the first page but not for the starting number, which the next
    // test sets to 0.
    const struct {
        const char* from;
        const char* start;
        const char* message;
    } cases[] = {
        {"", "1", "The first numbered page must be 1 or more."},
        {"0", "1", "The first numbered page must be 1 or more."},
        {"2", "", "Enter the starting number."},
    };
    for (const auto& c : cases) {
        typeInto(screen->fromPageField(), QString::fromLatin1(c.from));
        typeInto(screen->startAtField(), QString::fromLatin1(c.start));
        EXPECT_EQ(snackAfterPress(screen), QString::fromUtf8(c.message)) << c.from << "/" << c.start;
    }
    // The refused presses must stop before anything is submitted, so the job list is still empty.
    EXPECT_EQ(jobCount(), 0);
}

TEST_F(PageNumbersScreenTest, NumbersThePagesFromTheChosenOneOn)
{
    const QString input = makePdf(QStringLiteral("deck.pdf"), 4);
    auto* screen = openScreen<PageNumbersScreen>(ToolId::pageNumbers, input);
    ASSERT_NE(screen, nullptr);
    typeInto(screen->prefixField(), QStringLiteral("No."));
    typeInto(screen->fromPageField(), QStringLiteral("3"));
    // A page gets start + (page - from): with from 3 and start 0, page 3 shows 0 and page 4 shows
    // 1.
    typeInto(screen->startAtField(), QStringLiteral("0"));
    // The segments have no widget of their own to click here, so the click goes to the middle of
    // the rectangle of segment 2, the dashed style.
    QTest::mouseClick(screen->styleChoice(), Qt::LeftButton, {},
                      screen->styleChoice()->segmentRect(2).center().toPoint());
    EXPECT_EQ(screen->style(), PageNumberStyle::dashed);
    screen->cornerPicker()->chips()[1]->click();

    ASSERT_TRUE(runAndWait(screen));
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("deck-numbered.pdf"));
    // Every page starts with the "pN" written by makePdf, so text after it is what the run added.
    // Pages 1 and 2 lie before the chosen page and must read back unchanged.
    const QStringList pages = runTask(pageTextsTask(output));
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[0], QStringLiteral("p1"));
    EXPECT_EQ(pages[1], QStringLiteral("p2"));
    // The prefix is joined to the number exactly as typed: "No." has no trailing space, so the
    // dash follows it directly.
    EXPECT_EQ(pages[2], QStringLiteral("p3 No.\u2013 0 \u2013"));
    EXPECT_EQ(pages[3], QStringLiteral("p4 No.\u2013 1 \u2013"));
    ASSERT_NE(doneSheet(screen), nullptr);
    renderShots(QStringLiteral("page_numbers_done"));

    // The slider's lowest position stands for 8 pt, not 0. The result is checked with no event
    // processing in between, so it has to be dropped within the setValue call.
    screen->sizeSlider()->slider()->setValue(0);
    EXPECT_TRUE(screen->outputs().isEmpty());
    EXPECT_EQ(screen->sizeSlider()->valueText(), QStringLiteral("8 pt"));
}

TEST_F(PageNumbersScreenTest, PrefixesInEveryScriptReadBackAsTyped)
{
    // Each prefix ends in a space that must survive into the output. The Arabic one must also come
    // back in typed order, not in the order it is painted.
    const struct {
        const char* shot;
        const char* prefix;
    } cases[] = {
        {"latin", "Página "},
        {"greek", "Σελίδα "},
        {"cyrillic", "Страница "},
        {"arabic", "صفحة "},
        {"cjk", "第页 "},
    };
    const QString input = makePdf(QStringLiteral("deck.pdf"), 2);
    auto* screen = openScreen<PageNumbersScreen>(ToolId::pageNumbers, input);
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->styleChoice(), Qt::LeftButton, {},
                      screen->styleChoice()->segmentRect(2).center().toPoint());
    // One screen serves all five runs, so each run must replace the earlier result: outputs()
    // holds one file every time, not a growing list.
    for (const auto& c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        typeInto(screen->prefixField(), prefix);
        ASSERT_TRUE(runAndWait(screen)) << c.shot;
        ASSERT_EQ(screen->outputs().size(), 1) << c.shot;
        const QStringList pages = runTask(pageTextsTask(screen->outputs().first()));
        ASSERT_EQ(pages.size(), 2);
        EXPECT_EQ(pages[0], QStringLiteral("p1 ") + prefix + QStringLiteral("\u2013 1 \u2013")) << c.shot;
        EXPECT_EQ(pages[1], QStringLiteral("p2 ") + prefix + QStringLiteral("\u2013 2 \u2013")) << c.shot;
        renderOutputShot(screen->outputs().first(), QStringLiteral("page_numbers_output_") + QLatin1String(c.shot));
    }
}

TEST_F(PageNumbersScreenTest, EveryFieldAndOptionDropsAShownResult)
{
    const QString input = makePdf(QStringLiteral("deck.pdf"), 2);
    auto* screen = openScreen<PageNumbersScreen>(ToolId::pageNumbers, input);
    ASSERT_NE(screen, nullptr);
    // The changes pile up over the loop, and each must differ from the value then set, since a Qt
    // slider given its present value sends no signal. After "from page" the later runs start at
    // page 2 of 2, which still leaves one page to number.
    const struct {
        const char* option;
        std::function<void()> change;
    } cases[] = {
        {"prefix", [&] { typeInto(screen->prefixField(), QStringLiteral("No.")); }},
        {"start at", [&] { typeInto(screen->startAtField(), QStringLiteral("5")); }},
        {"from page", [&] { typeInto(screen->fromPageField(), QStringLiteral("2")); }},
        {"style",
         [&] {
             QTest::mouseClick(screen->styleChoice(), Qt::LeftButton, {},
                               screen->styleChoice()->segmentRect(1).center().toPoint());
         }},
        {"corner", [&] { screen->cornerPicker()->chips()[0]->click(); }},
        {"size", [&] { screen->sizeSlider()->slider()->setValue(20); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(runAndWait(screen)) << c.option;
        // Without a result here, the check for an empty list after the change would pass and prove
        // nothing.
        ASSERT_FALSE(screen->outputs().isEmpty()) << c.option;
        c.change();
        QApplication::processEvents();
        EXPECT_TRUE(screen->outputs().isEmpty()) << c.option;
    }
}
