// The page layout as the canvas and the export see it: page counts, where
// framed blocks land, blocks that run over pages, the header row again on a
// new page, page numbers, footer cuts and stamps, read from the boxes, the
// pages' text runs and the pages painted at 1 pixel per point.
#include "services/create/create_layout.h"

#include "core/app_exception.h"
#include "services/templates/template_service.h"
#include "../templates/template_fonts.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvel;

namespace {

class CreateLayoutTest : public ::testing::Test {
protected:
    // Line heights, run widths and therefore page breaks follow from the fonts, so they are loaded
    // before each test lays anything out.
    void SetUp() override { orvel::testing::loadTemplateFonts(); }
};

// Page numbers are set explicitly, and off by default, because a number is a text run too. With
// numbers on, a page without blocks would still hold something like "3 / 5", and the checks for
// empty pages and exact run lists would fail.
CreateDocument plain(QList<CreateBlock> blocks, bool pageNumbers = false)
{
    CreateDocument document;
    document.settings.pageNumbers = pageNumbers;
    document.blocks = std::move(blocks);
    return document;
}

// The default size of 12 gives the 20.4 pt lines that the page counts in these tests rest on, so
// another default would move the breaks.
CreateBlock text(const QString& value, double size = 12)
{
    TextBlock block;
    block.text = value;
    block.fontSize = size;
    return CreateBlock::make(block);
}

// Takes the block by value and keeps its id, so a test can build a framed block, copy it into a
// document and still find its boxes by that id. In the frame the page counts from 0, left, top and
// width are shares of the page, and the height is in points or left open.
CreateBlock framed(CreateBlock block, CreateFrame frame)
{
    block.frame = frame;
    return block;
}

// Separates the lines with explicit newlines and keeps each one short, so the number of laid out
// lines is n and does not depend on where text wraps.
QString manyLines(int n)
{
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        lines.append(QStringLiteral("Line %1 of the long text").arg(i));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList runTexts(const TemplatePageDrawing& page)
{
    QStringList texts;
    for (const PdfTextRun& run : page.runs) {
        texts.append(run.text);
    }
    return texts;
}

// Matches the whole run text and returns the first hit, or null when the page has none. The
// pointer refers into the page's own list, so it is good for as long as the layout is alive and
// unchanged.
const PdfTextRun* runOf(const TemplatePageDrawing& page, const QString& text)
{
    for (const PdfTextRun& run : page.runs) {
        if (run.text == text) {
            return &run;
        }
    }
    return nullptr;
}

// Share of pixels that are not white.
double inkShare(const QImage& image, QRect area = {})
{
    // A null area means the whole image. QRect's bottom and right are the last pixels inside it,
    // which is why both loops include them.
    const QRect r = area.isNull() ? image.rect() : area;
    qint64 ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as ink once a channel falls below 245, so faint near-white shades
            // still pass as blank paper.
            ink += (c.red() < 245 || c.green() < 245 || c.blue() < 245) ? 1 : 0;
        }
    }
    return double(ink) / (double(r.width()) * r.height());
}

} // namespace

// Breaks count where they separate content: one before the first block adds no page, and two in a
// row act as one. A frame on page index 4 forces five pages although the flowing text needs one.
// The long text needs 120 / 36 = 3.3 pages, so 4.
TEST_F(CreateLayoutTest, PageCountsFromBreaksAndMinimumPages)
{
    struct Case {
        const char* name;
        CreateDocument document;
        int pages;
    };
    CreateDocument three = plain({});
    three.minPages = 3;
    const QList<Case> cases{
        {"empty", plain({}), 1},
        {"minimum pages", three, 3},
        {"break first", plain({CreateBlock::make(PageBreakBlock{}), text("a")}), 1},
        {"two breaks", plain({text("a"), CreateBlock::make(PageBreakBlock{}), CreateBlock::make(PageBreakBlock{}), text("b")}), 2},
        {"framed on page 5", plain({text("a"), framed(text("b"), CreateFrame{4, 0.1, 0.1, 0.5, std::nullopt})}), 5},
        {"long text", plain({text(manyLines(120))}), 4}, // 36 lines of 20.4 pt to a page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateLayout layout = layoutCreateDocument(c.document, {});
        EXPECT_EQ(layout.pages.size(), c.pages);
        // The layout is not const here because dispose empties its page list, which the next check
        // relies on.
        layout.dispose();
        EXPECT_TRUE(layout.pages.isEmpty());
    }
    // Even a document without blocks has a page, but it has no boxes.
    const CreateLayout empty = layoutCreateDocument(plain({}), {});
    EXPECT_TRUE(empty.boxes.isEmpty());
}

// Covers a frame with a fixed height, a framed chart and a frame far beyond the flowing text. The
// frame on page index 4 makes the document five pages long, leaving indexes 2 and 3 blank.
TEST_F(CreateLayoutTest, FramedBlocksLandAtTheirPositions)
{
    const CreateBlock note = framed(text("Note"), CreateFrame{1, 0.25, 0.5, 0.4, 100.0});
    const CreateBlock chart = framed(CreateBlock::make(ChartBlock{}), CreateFrame{0, 0.1, 0.6, 0.8, 200.0});
    const CreateBlock blankPage = framed(text("Far"), CreateFrame{4, 0.1, 0.1, 0.5, std::nullopt});
    CreateDocument document = plain({text("Flowing"), note, chart, blankPage});
    const CreateLayout layout = layoutCreateDocument(document, {});
    ASSERT_EQ(layout.pages.size(), 5);
    const double W = templatePaperWidth(TemplatePaper::a4);
    const double H = templatePaperHeight(TemplatePaper::a4);

    const auto noteBoxes = layout.boxesOf(note.id);
    ASSERT_EQ(noteBoxes.size(), 1);
    EXPECT_EQ(noteBoxes[0].page, 1);
    // The shares are of the full paper, not of the area inside the margins: on A4, about 595 pt
    // wide, 0.25 puts the left edge near 149 pt.
    EXPECT_NEAR(noteBoxes[0].rect.left(), 0.25 * W, 1e-9);
    EXPECT_NEAR(noteBoxes[0].rect.top(), 0.5 * H, 1e-9);
    EXPECT_NEAR(noteBoxes[0].rect.width(), 0.4 * W, 1e-9);
    EXPECT_NEAR(noteBoxes[0].rect.height(), 100, 1e-9); // as tall as the frame, not the one line
    const PdfTextRun* run = runOf(layout.pages[1], "Note");
    ASSERT_NE(run, nullptr);
    EXPECT_NEAR(run->left, 0.25 * W, 1);
    // The run may sit a few points below the frame's top, since a line is taller than its glyphs,
    // hence the wider tolerance than for the box.
    EXPECT_NEAR(run->top, 0.5 * H, 6);

    const auto chartBoxes = layout.boxesOf(chart.id);
    ASSERT_EQ(chartBoxes.size(), 1);
    // Both rectangles are rounded to whole points, so tiny floating point differences do not
    // matter.
    EXPECT_EQ(chartBoxes[0].rect.toRect(), QRectF(0.1 * W, 0.6 * H, 0.8 * W, 200).toRect());
    // The chart's texts join its page's text layer, each where it is painted.
    for (const QString& label : {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("8"), QStringLiteral("Series 1")}) {
        const PdfTextRun* painted = runOf(layout.pages[0], label);
        ASSERT_NE(painted, nullptr) << label.toStdString();
        // One point of slack on each side allows for labels whose measured bounds just touch the
        // chart's edge.
        EXPECT_TRUE(chartBoxes[0].rect.adjusted(-1, -1, 1, 1).contains(
            QRectF(painted->left, painted->top, painted->width, painted->height)))
            << label.toStdString();
    }

    // The pages between hold nothing; the framed block's page holds its text.
    EXPECT_TRUE(layout.pages[2].runs.isEmpty());
    EXPECT_TRUE(layout.pages[3].runs.isEmpty());
    const QImage blank = TemplateService::toImage(layout.pages[2], 1);
    EXPECT_EQ(inkShare(blank), 0);
    EXPECT_EQ(runTexts(layout.pages[4]), QStringList{"Far"});
    // The flowing block's box comes first.
    EXPECT_EQ(layout.boxes.first().id, document.blocks.first().id);
}

// On A4 the frame starts at 0.7 of the height, about 589 pt, and has some 199 pt down to the
// bottom margin, room for about 9 of the 40 lines. The other 31 or so need roughly 630 pt and fit
// on one further page. The continuation keeps the frame's left edge but starts at the top margin.
TEST_F(CreateLayoutTest, AFramedTextRunsOnToTheNextPage)
{
    const CreateBlock longText = framed(text(manyLines(40)), CreateFrame{0, 0.5, 0.7, 0.4, std::nullopt});
    const CreateLayout layout = layoutCreateDocument(plain({longText}), {});
    ASSERT_EQ(layout.pages.size(), 2);
    const auto boxes = layout.boxesOf(longText.id);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].page, 0);
    EXPECT_EQ(boxes[1].page, 1);
    const double W = templatePaperWidth(TemplatePaper::a4);
    EXPECT_NEAR(boxes[1].rect.left(), 0.5 * W, 1e-9);
    EXPECT_NEAR(boxes[1].rect.top(), 54, 1e-9);
    EXPECT_NEAR(boxes[0].rect.bottom(), templatePaperHeight(TemplatePaper::a4) - 54, 1e-9);
    ASSERT_FALSE(layout.pages[1].runs.isEmpty());
    EXPECT_NEAR(layout.pages[1].runs.first().left, 0.5 * W, 1);
}

// The table has 81 rows with its header, more than a page holds, and begins under a line of text.
// It must give one box per page, repeat the header at the top of the next page, and neither skip
// nor repeat a data row at the break.
TEST_F(CreateLayoutTest, ALongTableContinuesWithItsHeaderRow)
{
    TableBlock table;
    table.cells = {{"Item", "Plan", "Actual"}};
    for (int i = 0; i < 80; ++i) {
        table.cells.append({QStringLiteral("Row %1").arg(i), QString::number(i), QString()});
    }
    const CreateBlock block = CreateBlock::make(table);
    const CreateLayout layout = layoutCreateDocument(plain({text("Before"), block}), {});
    ASSERT_GE(layout.pages.size(), 2);
    const auto boxes = layout.boxesOf(block.id);
    ASSERT_EQ(boxes.size(), layout.pages.size());
    EXPECT_EQ(boxes[1].page, 1);
    EXPECT_NEAR(boxes[1].rect.top(), 54, 1e-9);
    // Page 2 begins with the header row again, then the next data row.
    const QStringList second = runTexts(layout.pages[1]);
    ASSERT_GE(second.size(), 4);
    EXPECT_EQ(second.mid(0, 3), (QStringList{"Item", "Plan", "Actual"}));
    const PdfTextRun* header = runOf(layout.pages[1], "Item");
    EXPECT_NEAR(header->top, 54 + 5, 3);
    const QStringList first = runTexts(layout.pages[0]);
    // Takes the last run on page 1 that is a first-column cell. Dropping the four characters of
    // "Row " leaves its number, so if "Row 27" ends page 1, the run after the three header cells
    // on page 2 must be "Row 28".
    const int lastOnFirst = int(first.lastIndexOf(QRegularExpression("^Row \\d+$")));
    const int nextRow = first[lastOnFirst].mid(4).toInt() + 1;
    EXPECT_EQ(second[3], QStringLiteral("Row %1").arg(nextRow));
}

// The breaks stand between the texts, so there are exactly three pages, and each one must carry
// the header, the cut footer and its own number with the total.
TEST_F(CreateLayoutTest, PageNumbersFooterAndHeader)
{
    CreateDocument document = plain({text("One"), CreateBlock::make(PageBreakBlock{}), text("Two"),
                                     CreateBlock::make(PageBreakBlock{}), text("Three")},
                                    true);
    // The surrounding spaces must be trimmed, because the run is looked up below by the exact text
    // "Quarterly".
    document.settings.header = QStringLiteral("  Quarterly  ");
    // Far too wide for the page at a readable size, so the footer has to be cut.
    document.settings.footer = QString(400, QLatin1Char('f'));
    const CreateLayout layout = layoutCreateDocument(document, {});
    ASSERT_EQ(layout.pages.size(), 3);
    const double W = templatePaperWidth(TemplatePaper::a4);
    const double H = templatePaperHeight(TemplatePaper::a4);
    for (int i = 0; i < 3; ++i) {
        const QString number = QStringLiteral("%1 / 3").arg(i + 1);
        const PdfTextRun* run = runOf(layout.pages[i], number);
        ASSERT_NE(run, nullptr) << number.toStdString();
        EXPECT_NEAR(run->left + run->width, W - 54, 0.5); // end-aligned at the margin
        EXPECT_NEAR(run->top, H - 27 - 6, 1e-9);
        ASSERT_NE(runOf(layout.pages[i], "Quarterly"), nullptr);
        // The footer ends in "…" before the number's slot.
        const auto footer = std::find_if(layout.pages[i].runs.begin(), layout.pages[i].runs.end(),
                                         [](const PdfTextRun& r) { return r.text.startsWith("fff"); });
        ASSERT_NE(footer, layout.pages[i].runs.end());
        EXPECT_TRUE(footer->text.endsWith(QStringLiteral("…")));
        // The footer must leave a 60 pt slot for the number and a gap of 8 pt before it. On A4
        // that puts its right end at about 595 - 54 - 60 - 8 = 473 pt at most.
        EXPECT_LE(footer->left + footer->width, W - 54 - 60 - 8 + 0.01);
    }
}

// The tall photo fills page 1 and pushes the missing one to page 2. Page 3 exists through minPages
// alone, so whatever is drawn there comes from a stamp.
TEST_F(CreateLayoutTest, StampsAndPhotos)
{
    QImage tall(100, 1000, QImage::Format_RGB32);
    tall.fill(Qt::black);
    const CreateBlock photo = CreateBlock::make(PhotoBlock{QStringLiteral("tall.png"), 1, CreateAlign::center, QString()});
    const CreateBlock missing = CreateBlock::make(PhotoBlock{QStringLiteral("gone.png"), 0.5, CreateAlign::left, QString()});
    CreateDocument document = plain({photo, missing});
    document.minPages = 3;
    // The first stamp asks for page index 7 of a three-page document. The second starts at 0.95 of
    // the width and is 0.2 wide, so unmoved it would reach 1.15 and run off the paper.
    document.stamps = {CreateStamp{"late", 7, 0.1, 0.1, 0.3, stampTextAspect("Approved"), std::nullopt, "Approved"},
                       CreateStamp{"edge", 0, 0.95, 0.98, 0.2, 2, QStringLiteral("tall.png"), QString()}};
    // The image map has an entry for tall.png but none for gone.png, which is what makes the
    // second photo a missing one.
    const CreateLayout layout = layoutCreateDocument(document, {{"tall.png", tall}});
    ASSERT_EQ(layout.pages.size(), 3);
    // The tall photo is scaled to the room between the margins.
    const auto photoBoxes = layout.boxesOf(photo.id);
    ASSERT_EQ(photoBoxes.size(), 1);
    const double H = templatePaperHeight(TemplatePaper::a4);
    const double W = templatePaperWidth(TemplatePaper::a4);
    EXPECT_NEAR(photoBoxes[0].rect.top(), 54, 1e-9);
    EXPECT_NEAR(photoBoxes[0].rect.height(), H - 108 + 8, 1e-6);
    // The missing photo starts a new page with its placeholder.
    ASSERT_EQ(layout.boxesOf(missing.id).size(), 1);
    EXPECT_EQ(layout.boxesOf(missing.id)[0].page, 1);
    const QImage second = TemplateService::toImage(layout.pages[1], 1);
    // The placeholder is half the text width and starts at the 54 pt margin, so on A4 it spans
    // about 54 to 297 pt and covers this pixel.
    EXPECT_EQ(second.pixelColor(100, 100), QColor(0xED, 0xEB, 0xE6));
    // A stamp beyond the last page is drawn on the last page.
    ASSERT_NE(runOf(layout.pages[2], "Approved"), nullptr);
    EXPECT_EQ(runOf(layout.pages[0], "Approved"), nullptr);
    const PdfTextRun* stampRun = runOf(layout.pages[2], "Approved");
    EXPECT_GT(stampRun->left, 0.1 * W);
    // The stamp begins at 0.1 of the width and is 0.3 wide, so its text has to end before 0.4.
    EXPECT_LT(stampRun->left + stampRun->width, 0.4 * W);
    // The stamp at the corner is pulled inside: the page's bottom right is ink.
    const QImage first = TemplateService::toImage(layout.pages[0], 1);
    EXPECT_EQ(first.pixelColor(first.width() - 2, first.height() - 2), QColor(Qt::black));
    // Scaled to the page height, the 1:10 photo is only about 73 pt wide. A 20 pixel square around
    // the middle of the page therefore lies inside it, provided the photo is centred.
    const QImage photoArea = first.copy(QRect(int(W / 2 - 10), 100, 20, 20));
    EXPECT_EQ(photoArea.pixelColor(10, 10), QColor(Qt::black));
}

// Reaches the limit in two ways. The frame starts halfway down page index 49, the fiftieth, where
// about 18 of its 60 lines fit, so it runs on to a page too many. In the second document 51 texts,
// each on its own page, need 51 pages.
TEST_F(CreateLayoutTest, MoreThanFiftyPagesFail)
{
    const CreateBlock late = framed(text(manyLines(60)), CreateFrame{49, 0.1, 0.5, 0.5, std::nullopt});
    EXPECT_THROW(layoutCreateDocument(plain({late}), {}), AppException);
    QList<CreateBlock> breaks;
    for (int i = 0; i < 51; ++i) {
        breaks.append(text("x"));
        breaks.append(CreateBlock::make(PageBreakBlock{}));
    }
    EXPECT_THROW(layoutCreateDocument(plain(breaks), {}), AppException);
}
