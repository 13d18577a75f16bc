/*
 * Exercises receipt parsing from single strings up to whole pages. Amounts, dates and item rows
 * are tried alone against tables of text and expected value; then parseReceipt gets positioned
 * OcrLine boxes, and its total, tax, items, merchant, date and currency are compared. A
 * std::nullopt in a table means the text must be refused, not read as zero. The page tests depend
 * on geometry as well as words: pieces with nearly equal tops form one row, and box height weighs
 * in the choice of merchant.
 */
#include "services/scan/receipt.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// One line per row, each 20 pixels high, one under the other.
QList<OcrLine> receiptRowsOf(const QStringList& rows, double height = 20)
{
    QList<OcrLine> lines;
    double top = 0;
    for (const QString& row : rows) {
        lines.append(OcrLine{row, 10, top, 200, height});
        // The gap of 10 gives tops of 0, 30, 60 at the default height, so the boxes never overlap;
        // overlapping ones could be taken for pieces of a single visual row.
        top += height + 10;
    }
    return lines;
}

TEST(ReceiptTest, AmountsParse)
{
    // With both separators present the later one is the decimal mark. A lone one followed by three
    // digits groups thousands, so "1.234" is 1234 while "12,5" is 12.5. "- (5.00)" is -5 because
    // two minus marks do not cancel out. The U+2212 literal is split since a hex escape would
    // otherwise swallow the digit 3.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"(12.50)", -12.5}, {"12.50-", -12.5}, {"\xe2\x88\x92" "3,00", -3}, {"1.234,56", 1234.56}, {"1,234.56", 1234.56},
        {"1.234", 1234},    {"12,5", 12.5},    {",50", 0.5},                {"EUR 7,20", 7.2},      {"- (5.00)", -5},
        {"abc", std::nullopt}, {"1234567890123", std::nullopt}, {"12,50 \xe2\x82\xac", 12.5},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseAmount(QString::fromUtf8(text)), expected) << text;
    }
    EXPECT_EQ(formatAmount(12.5), QStringLiteral("12.50"));
    EXPECT_EQ(formatAmount(-3), QStringLiteral("-3.00"));
    // 0.125 is exact in binary, so this is a true tie and must round away from zero; rounding half
    // to even would give 0.12.
    EXPECT_EQ(formatAmount(0.125), QStringLiteral("0.13"));
}

TEST(ReceiptTest, DatesAreFound)
{
    // A part above 12 can only be the day, which settles 31/12 and 12/31. 03/04/2024 fits both
    // orders and comes back as written, which is why the result is a string. 31 February and the
    // year 1989 are refused, while 29 February passes in the leap year 2024.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"2024-03-05", QStringLiteral("2024-03-05")},   {"31/12/2023", QStringLiteral("2023-12-31")},
        {"12/31/2023", QStringLiteral("2023-12-31")},   {"03/04/2024", QStringLiteral("03/04/2024")},
        {"05.05.24", QStringLiteral("2024-05-05")},     {"5 Mar 2024", QStringLiteral("2024-03-05")},
        {"March 5th, 2024", QStringLiteral("2024-03-05")}, {"31/02/2024", std::nullopt},
        {"1989-01-01", std::nullopt},                   {"Date: 2024-02-29 10:41", QStringLiteral("2024-02-29")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(findReceiptDate(QString::fromUtf8(text)), expected) << text;
    }
}

TEST(ReceiptTest, ItemsFromRows)
{
    // The price is that of the row and is not divided by the quantity: "2 x Coffee 5.00" keeps
    // 5.0. "12 3.00" leaves no word for a name, so it is no item.
    const std::pair<const char*, std::optional<ReceiptItem>> cases[] = {
        {"2 x Coffee 5.00", ReceiptItem{QStringLiteral("Coffee"), 2, 5.0}},
        {"Coffee x2 5.00", ReceiptItem{QStringLiteral("Coffee"), 2, 5.0}},
        {"Bread 2.49 A", ReceiptItem{QStringLiteral("Bread"), 1, 2.49}},
        {"Milk 1.29 \xe2\x82\xac", ReceiptItem{QStringLiteral("Milk"), 1, 1.29}},
        {"Tea: 3.10", ReceiptItem{QStringLiteral("Tea"), 1, 3.1}},
        {"12 3.00", std::nullopt},
        {"Just words", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(receipt_parse::itemFromRow(QString::fromUtf8(text)), expected) << text;
    }
    // Unlike itemFromRow, which refuses "Just words", parseItemLines keeps a line without an
    // amount as an item of quantity 1 with no price; the blank line is dropped.
    EXPECT_EQ(parseItemLines(QStringLiteral("3 x Tea 4.50\n\nExtra")),
              (QList<ReceiptItem>{{QStringLiteral("Tea"), 3, 4.5}, {QStringLiteral("Extra"), 1, std::nullopt}}));
}

TEST(ReceiptTest, RowsBecomeTotalsTaxAndItems)
{
    struct Case {
        const char* what;
        QStringList rows;
        std::optional<double> total;
        std::optional<double> tax;
        QStringList itemNames;
    };
    // A bare TOTAL takes the next row only when that row is nothing but an amount, so "Soup 3.20"
    // stays an item. Totals compete by size without their sign, hence -15 beats 12. The tax sum
    // needs rounding to cents, because 0.1 + 0.2 in doubles is not equal to 0.3.
    const Case cases[] = {
        {"total on its row", {QStringLiteral("TOTAL 12.50")}, 12.5, std::nullopt, {}},
        {"total on the next row", {QStringLiteral("TOTAL"), QString::fromUtf8("12,50 €")}, 12.5, std::nullopt, {}},
        {"total followed by text", {QStringLiteral("TOTAL"), QStringLiteral("Soup 3.20")}, std::nullopt, std::nullopt,
         {QStringLiteral("Soup")}},
        {"the larger total", {QStringLiteral("Total 10.00"), QStringLiteral("Total 12.00")}, 12, std::nullopt, {}},
        {"the larger in size", {QStringLiteral("Total -15.00"), QStringLiteral("Total 12.00")}, -15, std::nullopt, {}},
        {"subtotals are ignored",
         {QStringLiteral("Subtotal 10.00"), QStringLiteral("Sub-total 10.00"), QStringLiteral("Zwischensumme 10.00")},
         std::nullopt, std::nullopt, {}},
        {"percentages are no amounts", {QStringLiteral("VAT 20% 1.67")}, std::nullopt, 1.67, {}},
        {"tax rows add up to cents", {QStringLiteral("Tax 0.10"), QStringLiteral("Tax 0.20")}, std::nullopt, 0.3, {}},
        {"a date row is only a date", {QStringLiteral("12/03/2024 15.00")}, std::nullopt, std::nullopt, {}},
        {"payment rows are skipped", {QStringLiteral("Visa 12.50"), QStringLiteral("Bread 2.49")}, std::nullopt,
         std::nullopt, {QStringLiteral("Bread")}},
    };
    for (const Case& c : cases) {
        const Receipt receipt = parseReceipt(receiptRowsOf(c.rows));
        EXPECT_EQ(receipt.total, c.total) << c.what;
        EXPECT_EQ(receipt.tax, c.tax) << c.what;
        QStringList names;
        for (const ReceiptItem& item : receipt.items) {
            names.append(item.name);
        }
        EXPECT_EQ(names, c.itemNames) << c.what;
    }
    EXPECT_EQ(parseReceipt({}).merchant, QString());
    EXPECT_FALSE(parseReceipt({}).looksLikeReceipt());
}

TEST(ReceiptTest, ReadsAWholeReceiptWithPiecesOnOneRow)
{
    // Name and price are separate lines on the same visual row, as a
    // recogniser often gives them; the merchant is the tallest candidate.
    QList<OcrLine> lines = {
        {QStringLiteral("Thank you"), 10, 0, 120, 14},
        {QStringLiteral("CORNER MARKET"), 10, 30, 300, 40},
        {QStringLiteral("15.03.2024"), 10, 90, 120, 16},
        {QStringLiteral("2.49 A"), 240, 120, 60, 16},
        {QStringLiteral("Bread"), 10, 121, 80, 16},
        {QStringLiteral("2 x Coffee"), 10, 150, 120, 16},
        {QString::fromUtf8("$5.00"), 240, 149, 60, 17},
        {QStringLiteral("Tax 0.52"), 10, 180, 120, 16},
        {QStringLiteral("TOTAL"), 10, 210, 80, 18},
        {QStringLiteral("7.49"), 240, 240, 60, 18},
    };
    // The price of the bread comes first in the list and one pixel higher, so order within a row
    // has to follow the left edges, 10 before 240. TOTAL and 7.49 are 30 pixels apart and exercise
    // the next-row rule.
    const Receipt receipt = parseReceipt(lines);
    EXPECT_EQ(receipt.merchant, QStringLiteral("CORNER MARKET"));
    EXPECT_EQ(receipt.date, QStringLiteral("2024-03-15"));
    EXPECT_EQ(receipt.currency, QStringLiteral("$"));
    EXPECT_EQ(receipt.items, (QList<ReceiptItem>{{QStringLiteral("Bread"), 1, 2.49}, {QStringLiteral("Coffee"), 2, 5.0}}));
    EXPECT_EQ(receipt.tax, 0.52);
    EXPECT_EQ(receipt.total, 7.49);
    EXPECT_TRUE(receipt.looksLikeReceipt());
    EXPECT_EQ(receiptToText(receipt, QStringLiteral("Tax"), QStringLiteral("Total")),
              QStringLiteral("CORNER MARKET\n2024-03-15\nBread  2.49\n2 x Coffee  5.00\nTax  0.52\nTotal  7.49"));

    // A speck on the heading read as a line of its own inside the heading's
    // box, as the recogniser gives it reading the receipt as one block.
    lines.prepend({QStringLiteral("LA"), 150, 28, 16, 20});
    // The speck spans 28 to 48 from the top and lies within the heading's 30 to 70 nearly whole,
    // so it must neither become the merchant nor be joined to the name.
    EXPECT_EQ(parseReceipt(lines).merchant, QStringLiteral("CORNER MARKET"));

    // A heading in capitals no larger than the rows: a row whose price came
    // back without its point is taller by its ascenders and descenders.
    const QList<OcrLine> plain = {
        {QStringLiteral("GREEN LEAF MARKET"), 10, 0, 300, 20},
        {QStringLiteral("1 x Sourdough loaf 2075"), 10, 30, 300, 27},
        {QStringLiteral("TOTAL 17.32"), 10, 60, 300, 20},
    };
    // Height alone would pick the loaf row, 27 against 20, and "2075" without its point does not
    // give it away as a price.
    EXPECT_EQ(parseReceipt(plain).merchant, QStringLiteral("GREEN LEAF MARKET"));

    Receipt bare;
    bare.items = {{QStringLiteral("Tea"), 1, std::nullopt}};
    // Absent merchant, date, tax and total leave no lines or labels behind, and a quantity of 1 is
    // not written.
    EXPECT_EQ(receiptToText(bare, QStringLiteral("Tax"), QStringLiteral("Total")), QStringLiteral("Tea"));
}

} // namespace
