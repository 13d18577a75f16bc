#include "screens/viewers/flow_blocks.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace orvel;

namespace flow_blocks_test {
namespace {

FlowParagraph item(const QString& marker, const QString& text, int level, bool rightToLeft = false)
{
    FlowParagraph paragraph;
    FlowSpan span;
    span.text = text;
    paragraph.spans = {span};
    paragraph.kind = marker.endsWith(QLatin1Char('.')) ? FlowListKind::number : FlowListKind::bullet;
    paragraph.level = level;
    paragraph.marker = marker;
    paragraph.rightToLeft = rightToLeft;
    return paragraph;
}

struct Laid {
    double markerX = 0; // where the marker's first character stands
    double textX = 0; // where the text after the marker starts
};

// Lays paragraphs out in a 600-wide document and measures each one's first line.
QList<Laid> layOut(const QList<FlowBlock>& blocks)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    FlowBlockStyle style;
    style.family = QStringLiteral("DejaVu Sans");
    appendFlowBlocks(cursor, blocks, style, false);
    document.setTextWidth(600);
    document.size(); // lays it out
    QList<Laid> laid;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QTextLine line = layout->lineAt(0);
        const int afterMarker = int(block.text().indexOf(QLatin1Char('\t'))) + 1;
        const double x0 = layout->position().x();
        const bool rtl = block.textDirection() == Qt::RightToLeft;
        // Right to left a character's leading edge is its right side.
        const double marker = x0 + line.cursorToX(0);
        const double text = x0 + line.cursorToX(afterMarker);
        laid.append({rtl ? 600 - marker : marker, rtl ? 600 - text : text});
    }
    return laid;
}

// A marker hangs in a 24-wide column at 18 per level from the start side,
// and the text starts at the column's end: never at a default tab stop.
TEST(FlowBlocks, ListTextStartsAtTheMarkerColumnsEndIndentedByLevel)
{
    const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    const QList<Laid> laid = layOut({
        item(QStringLiteral("\u2022"), QStringLiteral("first"), 0),
        item(QStringLiteral("\u2013"), QStringLiteral("nested"), 1),
        item(QStringLiteral("3."), QStringLiteral("deeper"), 3),
        item(QStringLiteral("\u2022"), hebrew, 1, true),
    });
    ASSERT_EQ(laid.size(), 4);
    const double starts[] = {0, 18, 54, 18};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(laid[i].markerX, starts[i], 1);
        EXPECT_NEAR(laid[i].textX, starts[i] + 24, 1);
    }
}

// A marker wider than its column pushes the text on by about a space, not
// to the next default stop.
TEST(FlowBlocks, AWideMarkerPushesTheTextOnlyPastItself)
{
    const QList<Laid> laid = layOut({item(QStringLiteral("viii.)"), QStringLiteral("text"), 0)});
    ASSERT_EQ(laid.size(), 1);
    EXPECT_GT(laid[0].textX, 24);
    EXPECT_LT(laid[0].textX, 60);
}

// Pictures are drawn with corners cut round: the very corner is the page,
// a few pixels in is the picture.
FlowParagraph plain(const QString& text, std::optional<bool> rightToLeft = std::nullopt)
{
    FlowParagraph paragraph;
    FlowSpan span;
    span.text = text;
    paragraph.spans = {span};
    paragraph.rightToLeft = rightToLeft;
    return paragraph;
}

// Where the block whose text is text stands across a laid-out document: its left edge.
double leftOf(QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text() == text) {
            const QRectF box = document.documentLayout()->blockBoundingRect(block);
            return box.left() + block.layout()->lineAt(0).naturalTextRect().left();
        }
    }
    ADD_FAILURE() << "no block " << text.toStdString();
    return -1;
}

// A right-to-left table runs from the right: its first column stands at the
// right edge, whether the table says so (an ODF table's writing mode, an RTF
// row's \rtlrow) or its paragraphs do (\rtlpar, a paragraph's writing
// mode); a left-to-right one runs from the left, whatever its words.
TEST(FlowBlocks, ARightToLeftTableRunsFromTheRight)
{
    struct Case {
        const char* name;
        std::optional<bool> table;
        std::optional<bool> paragraphs;
        bool fromTheRight;
    } cases[] = {
        {"table right to left", true, std::nullopt, true},
        {"paragraphs right to left", std::nullopt, true, true},
        {"table left to right", false, std::nullopt, false},
        {"nothing said", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        FlowTable table;
        table.rightToLeft = c.table;
        FlowTableCell first{{plain(QStringLiteral("one"), c.paragraphs)}, 1};
        FlowTableCell second{{plain(QStringLiteral("two"), c.paragraphs)}, 1};
        FlowTableCell wide{{plain(QStringLiteral("both"), c.paragraphs)}, 2};
        FlowTableCell third{{plain(QStringLiteral("three"), c.paragraphs)}, 1};
        table.rows = {{first, second, third}, {wide, FlowTableCell{{plain(QStringLiteral("last"), c.paragraphs)}, 1}}};
        QTextDocument document;
        document.setDocumentMargin(0);
        QTextCursor cursor(&document);
        FlowBlockStyle style;
        style.family = QStringLiteral("DejaVu Sans");
        style.columnWidth = 600;
        appendFlowBlocks(cursor, {FlowBlock(table)}, style, false);
        document.setTextWidth(600);
        document.size();
        const double one = leftOf(document, QStringLiteral("one"));
        const double two = leftOf(document, QStringLiteral("two"));
        const double three = leftOf(document, QStringLiteral("three"));
        const double last = leftOf(document, QStringLiteral("last"));
        const double both = leftOf(document, QStringLiteral("both"));
        if (c.fromTheRight) {
            EXPECT_GT(one, two) << c.name;
            EXPECT_GT(two, three) << c.name;
            EXPECT_GT(both, last) << c.name << ": the merged cell stands first, at the right";
            EXPECT_GT(one, 300) << c.name;
        } else {
            EXPECT_LT(one, two) << c.name;
            EXPECT_LT(two, three) << c.name;
            EXPECT_LT(both, last) << c.name;
            EXPECT_LT(one, 300) << c.name;
        }
    }
}

TEST(FlowBlocks, PicturesHaveRoundCorners)
{
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    FlowImage image;
    image.bytes = png;
    image.width = 200;

    QTextDocument document;
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    FlowBlockStyle style;
    appendFlowBlocks(cursor, {image}, style, false);
    document.setTextWidth(400);
    QImage page(400, 120, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    document.drawContents(&painter);
    painter.end();
    const QRgb white = qRgb(255, 255, 255);
    const QRgb pure = qRgb(255, 0, 0);
    EXPECT_EQ(page.pixel(0, 0), white);
    EXPECT_EQ(page.pixel(199, 0), white);
    EXPECT_EQ(page.pixel(0, 99), white);
    EXPECT_EQ(page.pixel(4, 4), pure);
    EXPECT_EQ(page.pixel(100, 0), pure);
    EXPECT_EQ(page.pixel(0, 50), pure);
}

} // namespace
} // namespace flow_blocks_test
