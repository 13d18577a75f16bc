/*
 * Checks emptiness, plain text and column counts of flow blocks built by hand.
 */
#include "services/office/flow_document.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

FlowParagraph paragraph(QStringList texts)
{
    FlowParagraph p;
    for (const auto& text : texts) {
        p.spans.append(FlowSpan{text, false, false, false, std::nullopt});
    }
    return p;
}

FlowTableCell cell(const QString& text, int span = 1) { return FlowTableCell{{paragraph({text})}, span}; }

TEST(FlowDocument, EmptinessAndPlainText)
{
    EXPECT_TRUE(FlowDocument{}.isEmpty());
    // No-break and ideographic spaces count as blank, like tabs and line breaks.
    const FlowParagraph blank = paragraph({" \t", QString(QChar(0xA0)) + "\n" + QChar(0x3000)});
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_TRUE((FlowDocument{{blank, FlowParagraph{}}, false}.isEmpty()));
    EXPECT_FALSE((FlowDocument{{blank, FlowImage{"x", std::nullopt}}, false}.isEmpty()));
    // Even a table without rows makes the document non-empty.
    EXPECT_FALSE((FlowDocument{{FlowTable{}}, false}.isEmpty()));
    EXPECT_EQ(paragraph({"Hel", "lo"}).plainText(), "Hello");
}

TEST(FlowDocument, TableTextAndColumns)
{
    FlowTable table{{{cell("a", 2), cell("b")}, {cell("c"), cell("d"), FlowTableCell{}}}, std::nullopt};
    // The widest row counts, measured in spans: 2 + 1 = 3.
    EXPECT_EQ(table.columnCount(), 3);
    // A span adds no extra tab, but the empty last cell still leaves one.
    EXPECT_EQ(table.plainText(), "a\tb\nc\td\t");
    table.rows.append({cell("e", 4)});
    EXPECT_EQ(table.columnCount(), 4);
    EXPECT_EQ(FlowTable{}.columnCount(), 0);
}

} // namespace
} // namespace orvel
