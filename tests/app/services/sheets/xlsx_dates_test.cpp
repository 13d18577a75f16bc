/*
 * Checks the conversions between what a user types in a cell, what the workbook stores and what is
 * shown for editing. Typed text is sorted into a kind and a stored value, and dates and times are
 * turned into serial numbers and back in both the 1900 and 1904 systems. Most checks are tables of
 * cases run in a loop, with the input printed on failure.
 */
#include "services/sheets/xlsx_dates.h"

#include "services/office/sheet_number_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel {
namespace {

// Kinds are s for text, n for number, b for boolean, f for formula and empty for no input. Blanks
// around a number or boolean are ignored, but text keeps them. A formula needs = as its very first
// character and something other than blanks after it, so " =A1" and "= " stay text.
TEST(CellInput, ClassifiesTypedText)
{
    struct Case {
        const char* input;
        const char* kind;
        const char* value;
    };
    // One comma counts as a decimal separator, so "1,234" is 1.234, while "1,2,3" stays text.
    // Fifteen digits still make a number, but sixteen stay text, as do leading zeros such as
    // "0042", which a number would lose. "1e400" is beyond a double and stays text, whereas
    // "1e-400" becomes 0.
    const Case cases[] = {
        {"", "", ""},
        {"   ", "s", "   "},
        {" true ", "b", "1"},
        {"False", "b", "0"},
        {"Yes", "s", "Yes"},
        {"-0", "n", "0"},
        {"+7", "n", "7"},
        {".5", "n", "0.5"},
        {",5", "n", "0.5"},
        {"1,5", "n", "1.5"},
        {"1.5", "n", "1.5"},
        {"12.50", "n", "12.5"},
        {"5.", "n", "5"},
        {"1,234", "n", "1.234"},
        {"1e5", "n", "100000"},
        {"123456789012345", "n", "123456789012345"},
        {"999999999999999", "n", "999999999999999"},
        {"1234567890123456", "s", "1234567890123456"},
        {"1234567890123e100", "s", "1234567890123e100"},
        {"1e400", "s", "1e400"},
        {"1e-400", "n", "0"},
        {"1e15", "n", "1000000000000000.0"},
        {"1e21", "n", "1e+21"},
        {"1e-7", "n", "1e-7"},
        {"0.000001", "n", "0.000001"},
        {"0042", "s", "0042"},
        {"007", "s", "007"},
        {"1,2,3", "s", "1,2,3"},
        {"50%", "s", "50%"},
        {"1 000", "s", "1 000"},
        {" 42 ", "n", "42"},
        {"=A1", "f", "A1"},
        {"=SUM(B1:B3) ", "f", "SUM(B1:B3) "},
        {"=", "s", "="},
        {"= ", "s", "= "},
        {" =A1", "s", " =A1"},
        {"'12", "s", "'12"},
        {"2024-02-05", "s", "2024-02-05"},
    };
    for (const Case& c : cases) {
        const CellInput input = parseCellInput(QString::fromUtf8(c.input));
        EXPECT_EQ(input.kind, QString::fromUtf8(c.kind)) << c.input;
        EXPECT_EQ(input.value, QString::fromUtf8(c.value)) << c.input;
    }
}

TEST(SpreadsheetDates, SerialsShowAsDatesInBothSystems)
{
    // The 1900 system counts a 29 February 1900 that never existed as serial 60, so 61 is 1 March.
    // The 1904 system starts at 0 and lies 1462 days behind: 43000 - 1462 = 41538 is the same day
    // as 43000 in the other. A serial of 1.999999 is under a tenth of a second short of midnight
    // and rounds over into the next day.
    struct Case {
        XDateKind kind;
        bool date1904;
        double serial;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {XDateKind::date, false, 0, std::nullopt},
        {XDateKind::date, true, 0, QStringLiteral("1904-01-01")},
        {XDateKind::date, false, 1, QStringLiteral("1900-01-01")},
        {XDateKind::date, false, 59, QStringLiteral("1900-02-28")},
        {XDateKind::date, false, 60, QStringLiteral("1900-02-29")},
        {XDateKind::date, false, 61, QStringLiteral("1900-03-01")},
        {XDateKind::date, false, 45000.5, QStringLiteral("2023-03-15 12:00")},
        {XDateKind::dateTime, false, 45000, QStringLiteral("2023-03-15 00:00")},
        {XDateKind::time, false, 45000.5, std::nullopt},
        {XDateKind::time, false, 0.75, QStringLiteral("18:00")},
        {XDateKind::time, false, (9 * 3600 + 5 * 60) / 86400.0, QStringLiteral("09:05")},
        {XDateKind::time, false, 86399 / 86400.0, QStringLiteral("23:59:59")},
        {XDateKind::date, false, 1.999999, QStringLiteral("1900-01-02")},
        {XDateKind::dateTime, false, 1.999999, QStringLiteral("1900-01-02 00:00")},
        {XDateKind::date, false, 2958465, QStringLiteral("9999-12-31")},
        {XDateKind::date, false, 2958466, std::nullopt},
        {XDateKind::date, false, -1, std::nullopt},
        {XDateKind::date, true, 43000 - 1462, QStringLiteral("2017-09-22")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialToInput(c.kind, c.date1904, c.serial), c.text) << c.serial << " 1904:" << c.date1904;
    }
}

TEST(SpreadsheetDates, TypedDatesBecomeSerials)
{
    // No kind is passed in, so the form of the text decides: a time alone gives a fraction, as
    // 12:30 is 45000 of 86400 seconds. Day-first and slashed dates are refused.
    struct Case {
        const char* text;
        bool date1904;
        std::optional<double> serial;
    };
    const Case cases[] = {
        {"1900-02-29", false, 60},
        {"1900-02-29", true, std::nullopt},
        {"1900-02-28", false, 59},
        {"1900-03-01", false, 61},
        {"1900-01-01", false, 1},
        {"1899-12-31", false, std::nullopt},
        {"1904-01-01", true, 0},
        {"1903-12-31", true, std::nullopt},
        {"2023-03-15 12:00", false, 45000.5},
        {"2023-03-15T12:00", false, 45000.5},
        {"2024-2-5 7:05", false, 45327 + (7 * 3600 + 5 * 60) / 86400.0},
        {"2023-02-30", false, std::nullopt},
        {"2023-13-01", false, std::nullopt},
        {"24:00", false, std::nullopt},
        {"12:30", false, 0.5208333333333334},
        {" 18:00:00 ", false, 0.75},
        {"12:60", false, std::nullopt},
        {"15.03.2023", false, std::nullopt},
        {"3/15/2023", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto serial = inputToSerial(QString::fromUtf8(c.text), c.date1904);
        // Must be an ASSERT: it stops before an expected serial that is empty could be
        // dereferenced below.
        ASSERT_EQ(serial.has_value(), c.serial.has_value()) << c.text;
        if (serial) {
            EXPECT_DOUBLE_EQ(*serial, *c.serial) << c.text;
        }
    }
    // Both directions agree across the 1900 leap-year fiction.
    for (const double serial : {1.0, 59.0, 60.0, 61.0, 45000.0, 45000.25}) {
        // The dateTime kind writes the time even at midnight, so whole serials pass through the
        // time parser too.
        const auto text = serialToInput(XDateKind::dateTime, false, serial);
        ASSERT_TRUE(text);
        EXPECT_DOUBLE_EQ(*inputToSerial(*text, false), serial) << text->toStdString();
    }
}

TEST(SpreadsheetDates, SerialTextAndDateKinds)
{
    EXPECT_EQ(serialText(45000), "45000");
    // Needs all sixteen digits for the text to read back as the same double.
    EXPECT_EQ(serialText(0.5208333333333334), "0.5208333333333334");
    EXPECT_EQ(dateKindOf(SheetNumberFormat::forId(14, std::nullopt)), XDateKind::date);
    EXPECT_EQ(dateKindOf(SheetNumberFormat::forId(22, std::nullopt)), XDateKind::dateTime);
    EXPECT_EQ(dateKindOf(SheetNumberFormat::forId(46, std::nullopt)), XDateKind::time);
    EXPECT_EQ(dateKindOf(SheetNumberFormat::forId(2, std::nullopt)), std::nullopt);
    // Ids from 164 up are custom, so the format code decides; here mm stands for both month and
    // minutes.
    EXPECT_EQ(dateKindOf(SheetNumberFormat::forId(164, QStringLiteral("dd/mm/yyyy hh:mm"))), XDateKind::dateTime);
}

} // namespace
} // namespace orvel
