/*
 * Checks how PageFlow turns text into pages and how LineBrokenParagraph cuts a paragraph into
 * lines. Constructing a flow opens its first page with y at the top margin; flow() and
 * paragraphs() write at y, move it down and open more pages at bottom(), while at() and rect()
 * paint at a position given by the caller. finish() then hands over the page drawings, so whatever
 * a test needs from the flow's cursor is read beside it. Results are judged twice: by the text
 * runs in each drawing and, for boxes and backgrounds, by pixels of the rendered page.
 */
#include "services/templates/page_flow.h"

#include "core/app_exception.h"
#include "services/templates/template_service.h"
#include "template_fonts.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace orvel;

namespace {

class PageFlowTest : public ::testing::Test {
protected:
    // Widths and line breaks depend on the font, so the fonts must be registered before a flow
    // measures anything.
    void SetUp() override { orvel::testing::loadTemplateFonts(); }
};

// Gives every word its own number, so a lost, repeated or swapped word shows up when the text is
// compared.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(QStringLiteral("word%1").arg(i));
    }
    return list.join(QLatin1Char(' '));
}

QString runText(const QList<PdfTextRun>& runs, const QString& separator = QStringLiteral(" "))
{
    QStringList texts;
    for (const PdfTextRun& run : runs) {
        texts.append(run.text);
    }
    return texts.join(separator);
}

} // namespace

TEST_F(PageFlowTest, EmptyTextPaintsNothingAndKeepsTheCursor)
{
    PageFlow flow({}, {});
    EXPECT_EQ(flow.y, 46);
    EXPECT_EQ(flow.width, 595.28 - 92);
    // Empty text must not add its gap either: y stays at 46 instead of moving to 76.
    flow.flow(QString(), flow.ts(10), FlowOptions::withGap(30));
    EXPECT_EQ(flow.at(QString(), flow.ts(10), 100, 46, 100), 0);
    EXPECT_EQ(flow.measure(QString(), flow.ts(10), 100), 0);
    EXPECT_EQ(flow.y, 46);
    const QList<TemplatePageDrawing> pages = flow.finish();
    // A flow that painted nothing still yields one blank page.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].runs.isEmpty());
    EXPECT_EQ(pages[0].width, 595.28);
    EXPECT_EQ(pages[0].height, 841.89);
}

TEST_F(PageFlowTest, LongParagraphContinuesOnTheNextPages)
{
    PageFlow flow({}, TemplateStyle{}.withPaper(TemplatePaper::usLetter));
    // Letter paper ends at 792 - 46 = 746, so from 700 three lines of 13.5 points fit (to 740.5)
    // and the fourth opens page two.
    flow.y = 700;
    const QString text = words(1500);
    int hookCalls = 0;
    // The first page exists before the hook is set, so the hook runs once for every page after it.
    flow.onNewPage = [&] { ++hookCalls; };
    flow.flow(text, flow.ts(10), FlowOptions::withGap(5));
    const double endY = flow.y;
    const QList<TemplatePageDrawing> pages = flow.finish();
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(hookCalls, pages.size() - 1);
    QList<PdfTextRun> all;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(pages[p].width, 612);
        ASSERT_FALSE(pages[p].runs.isEmpty());
        for (const PdfTextRun& run : pages[p].runs) {
            // The tolerance belongs to the second branch alone: page one compares with exactly
            // 700, later pages with 46 - 1e-9.
            EXPECT_GE(run.top, p == 0 ? 700 : 46 - 1e-9);
            EXPECT_LE(run.top + run.height, 792 - 46 + 1e-9);
            EXPECT_LE(run.width, flow.width + 0.02);
            // The space at a line break is dropped from the run, which is why joining the runs
            // with single spaces gives the source text back.
            EXPECT_FALSE(run.text.endsWith(QLatin1Char(' ')));
        }
        // Lines follow each other down the page.
        EXPECT_EQ(pages[p].runs.first().top, p == 0 ? 700 : 46);
        all += pages[p].runs;
    }
    // Every word once, in order, never cut.
    EXPECT_EQ(runText(all), text);
    const PdfTextRun& last = pages.last().runs.last();
    // The gap of 5 is added once, after the last line, and not at the page breaks.
    EXPECT_NEAR(endY, last.top + last.height + 5, 1e-9);
}

TEST_F(PageFlowTest, LineTallerThanThePageOverflowsItsOwnPage)
{
    PageFlow flow({}, {});
    flow.flow(QStringLiteral("a"), flow.ts(10));
    flow.flow(QStringLiteral("I"), flow.ts(700));
    // A line at size 700 is 700 * 1.35 = 945 points high, more than a whole page. It gets a fresh
    // page and leaves y below bottom(), so the next text has to open a third page instead of
    // looping for room.
    EXPECT_GT(flow.y, flow.bottom());
    flow.flow(QStringLiteral("after"), flow.ts(10));
    const QList<TemplatePageDrawing> pages = flow.finish();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[1].runs.size(), 1);
    EXPECT_EQ(pages[1].runs[0].top, 46);
    EXPECT_EQ(pages[2].runs[0].text, "after");
}

TEST_F(PageFlowTest, FiftyPagesAndNoMore)
{
    PageFlow flow({}, {});
    // Starts at 1 because the constructor already opened a page: 49 calls make 50 pages.
    for (int i = 1; i < PageFlow::maxPages; ++i) {
        flow.newPage();
    }
    EXPECT_EQ(flow.pageCount(), 50);
    try {
        flow.newPage();
        FAIL() << "a 51st page";
    } catch (const AppException& error) {
        // Hitting the limit is an expected error with a message to show, not an internal failure.
        EXPECT_FALSE(error.unexpected());
        EXPECT_FALSE(error.message().isEmpty());
    }
    // The refused page leaves the flow usable: finish() still returns the 50 pages.
    EXPECT_EQ(flow.finish().size(), 50);

    PageFlow again({}, {});
    for (int i = 1; i < PageFlow::maxPages; ++i) {
        again.newPage();
    }
    // The limit also holds when flow() opens the page itself: 200 words at size 40 don't fit on
    // the one page left.
    EXPECT_THROW(again.flow(words(200), again.ts(40)), AppException);
    again.discard();
}

TEST_F(PageFlowTest, RightToLeftLayoutMirrorsBoxes)
{
    const TemplateData arabic = TemplateData{}.withField("name", QStringLiteral("مرحبا بالعالم")).withField("x", "Hi");
    EXPECT_TRUE(templateIsRightToLeft(arabic));
    // The text starts with Arabic but has two Arabic letters against five Latin ones, so the first
    // letter doesn't decide. Above, twelve Arabic letters outweigh "Hi".
    EXPECT_FALSE(templateIsRightToLeft(TemplateData{}.withField("a", QStringLiteral("مر Hello"))));
    // Item descriptions count towards the direction as well as fields.
    EXPECT_TRUE(templateIsRightToLeft(TemplateData{}.withItems({{QStringLiteral("שלום"), 1, 1}})));

    PageFlow flow(arabic, {});
    ASSERT_TRUE(flow.rtl);
    // A box is mirrored as page width - x - box width, here 595.28 - 46 - 100 = 449.28.
    EXPECT_NEAR(flow.px(flow.margin, 100), 595.28 - 46 - 100, 1e-9);
    flow.rect(0xFF000000, flow.margin, 200, 100, 20);
    flow.at(QStringLiteral("مرحبا"), flow.ts(12), 100, flow.margin, 100);
    // Latin text keeps its own direction, but start is the mirrored side.
    flow.at(QStringLiteral("Hi"), flow.ts(12), 100, flow.margin, 140);
    QList<TemplatePageDrawing> pages = flow.finish();
    ASSERT_EQ(pages[0].runs.size(), 2);
    for (const PdfTextRun& run : pages[0].runs) {
        EXPECT_NEAR(run.left + run.width, 595.28 - 46, 0.05) << run.text.toStdString();
    }
    const QImage image = TemplateService::toImage(pages[0], 1);
    // Pixel 499 lies inside the mirrored box (449 to 549); pixel 96 below is where the box would
    // be without mirroring and must stay white.
    EXPECT_EQ(qGray(image.pixel(595 - 46 - 50, 210)), 0);
    EXPECT_EQ(qGray(image.pixel(46 + 50, 210)), 255);
}

TEST_F(PageFlowTest, ParagraphsTrimLinesAndSpaceEmptyOnes)
{
    PageFlow flow({}, TemplateStyle{}.withSizeStep(TemplateSizeStep::large));
    const FlowTextStyle style = flow.ts(10);
    // The large step scales sizes by 1.12, and the paragraph gap below with them.
    EXPECT_NEAR(style.fontSize, 11.2, 1e-9);
    const double line = flow.measure(QStringLiteral("one"), style, flow.width);
    EXPECT_NEAR(line, 11.2 * 1.35, 1e-9);
    flow.paragraphs(QStringLiteral("one\n\n   two  "), style);
    // Two lines of 15.12 with gaps of 5.6, plus 0.6 * 11.2 = 6.72 for the empty line, put y at 46
    // + 41.44 + 6.72 = 94.16.
    EXPECT_NEAR(flow.y, 46 + 2 * (line + 5 * 1.12) + 0.6 * 11.2, 1e-9);
    const QList<TemplatePageDrawing> pages = flow.finish();
    ASSERT_EQ(pages[0].runs.size(), 2);
    EXPECT_EQ(pages[0].runs[1].text, "two");
}

TEST_F(PageFlowTest, BottomLabelTintAndBackground)
{
    PageFlow flow(TemplateData{}.withField("label.total", " Sum ").withField("label.tax", " "), {}, 30, true);
    EXPECT_NEAR(flow.bottom(), 841.89 - 30, 1e-9);
    // limit can raise the bottom edge but not push it into the margin: 900 is ignored because
    // 811.89 is nearer, 400 takes effect.
    flow.limit = 900;
    EXPECT_NEAR(flow.bottom(), 841.89 - 30, 1e-9);
    flow.limit = 400;
    EXPECT_EQ(flow.bottom(), 400);
    EXPECT_EQ(flow.label("total", "Total"), "Sum");
    // A blank label counts as unset and gives the default; a filled one is trimmed.
    EXPECT_EQ(flow.label("tax", "Tax"), "Tax");
    EXPECT_EQ(flow.tint(), qRgb(233, 239, 249));
    EXPECT_EQ(flow.onAccent(), 0xFFFFFFFF);
    flow.style.accent = 0xFFFFEB3B;
    // The text colour follows the accent at the time of the call, so changing the style in
    // mid-flow is enough. A light yellow needs the dark colour.
    EXPECT_EQ(flow.onAccent(), PageFlow::darkOnAccent);
    const QList<TemplatePageDrawing> clear = flow.finish();
    EXPECT_EQ(qAlpha(TemplateService::toImage(clear[0], 0.5).pixel(10, 10)), 0);

    PageFlow white({}, {});
    const QList<TemplatePageDrawing> pages = white.finish();
    EXPECT_EQ(TemplateService::toImage(pages[0], 0.5).pixel(10, 10), 0xFFFFFFFF);
}

TEST_F(PageFlowTest, LinesBreakByTheUnicodeRules)
{
    struct Case {
        const char* name;
        QString text;
        double width;
    } cases[] = {
        {"latin", QStringLiteral("The quick brown fox jumps over the lazy dog again and again"), 120},
        {"chinese", QStringLiteral("我们的发票已经准备好了请在三十天内付款谢谢您的合作与支持"), 100},
        {"arabic", QStringLiteral("شكرا لتعاملكم معنا يرجى الدفع خلال ثلاثين يوما من تاريخ الفاتورة"), 120},
        {"hindi", QStringLiteral("कृपया तीस दिनों के भीतर भुगतान करें धन्यवाद आपके सहयोग के लिए"), 120},
        {"long word", QStringLiteral("Supercalifragilisticexpialidocious"), 60},
    };
    for (const Case& c : cases) {
        PageFlow flow({}, {});
        const LineBrokenParagraph paragraph(c.text, flow.ts(12), FlowAlign::start, c.width, false);
        // With a single line the checks on breaks below would prove nothing.
        ASSERT_GT(paragraph.lineCount(), 1) << c.name;
        QString joined;
        for (int i = 0; i < paragraph.lineCount(); ++i) {
            const LineBrokenParagraph::Line& line = paragraph.line(i);
            EXPECT_LE(line.width, c.width + 0.02) << c.name << " line " << i;
            EXPECT_FALSE(line.text.isEmpty()) << c.name;
            // Lines start where the previous one ended, spaces aside.
            EXPECT_EQ(c.text.mid(line.start, line.text.size()), line.text) << c.name;
            // Adds back the characters skipped between two lines before the line itself, so joined
            // equals the source if no character is lost or used twice.
            joined += c.text.mid(joined.size(), line.start - joined.size()) + line.text;
        }
        EXPECT_EQ(joined, c.text) << c.name;
        // The Chinese text and the long word have no spaces and must break inside, so they are
        // left out here.
        if (QString(c.name) == "latin" || QString(c.name) == "arabic" || QString(c.name) == "hindi") {
            // Only at spaces: every line but the first starts a word.
            for (int i = 1; i < paragraph.lineCount(); ++i) {
                EXPECT_EQ(c.text.at(paragraph.line(i).start - 1), QLatin1Char(' ')) << c.name;
            }
        }
        EXPECT_EQ(paragraph.rightToLeft(), QString(c.name) == "arabic") << c.name;
    }

    // A right-to-left paragraph starts at the box's right edge; end and
    // centre follow the paragraph's direction.
    PageFlow flow({}, {});
    const LineBrokenParagraph rtl(QStringLiteral("مرحبا"), flow.ts(12), FlowAlign::start, 200, false);
    EXPECT_NEAR(rtl.line(0).left + rtl.line(0).width, 200, 1e-9);
    const LineBrokenParagraph end(QStringLiteral("Hello"), flow.ts(12), FlowAlign::end, 200, false);
    EXPECT_NEAR(end.line(0).left + end.line(0).width, 200, 1e-9);
    const LineBrokenParagraph centre(QStringLiteral("Hello\n\nWorld"), flow.ts(12), FlowAlign::center, 200, false);
    ASSERT_EQ(centre.lineCount(), 3);
    // Equal space on both sides means left * 2 + width gives the box width.
    EXPECT_NEAR(centre.line(0).left * 2 + centre.line(0).width, 200, 1e-9);
    EXPECT_TRUE(centre.line(1).text.isEmpty());
    // The empty middle line is as high as a written one: 3 * 12 * 1.35 = 48.6.
    EXPECT_NEAR(centre.height(), 3 * 12 * 1.35, 1e-9);
}
