/*
 * Checks how spreadsheet number format codes turn a cell's value into the text shown. Most tests
 * are tables of code, value and expected text: each code is parsed into a SheetNumberFormat, which
 * then formats the value. The first argument of format chooses the date system, false for 1900 and
 * true for 1904. Other cases look up built-in formats by id, ask what kind of format a code is, or
 * call formatGeneral directly. The last test runs broken codes over extreme values to see that
 * formatting still returns.
 */
#include "services/office/sheet_number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

// One row of a table. The strings are UTF-8, so the loops convert them with fromUtf8 where a code
// or result may hold a euro sign.
struct Case {
    const char* code;
    double value;
    const char* shown;
};

TEST(SheetNumberFormat, NumberSections)
{
    // A comma after the last digit place divides by a thousand: 1234567 becomes 1234.567 and shows
    // as 1,235. A second section shows negative numbers without their sign, so -1234 gives
    // (1,234), and an empty third section shows nothing for zero. In 000-00-0000 the first run of
    // digits takes the whole number. A value that rounds to zero loses its minus, as -0.4 does,
    // and a mantissa that rounds to ten moves the exponent, so 9.99 gives 1.0E+01.
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -5, "-5.00"},
        {"0.00%", 0.125, "12.50%"},
        {"#,##0;(#,##0)", -1234, "(1,234)"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", -0.00012, "-1.20E-04"},
        {"0.00E+00", -12345, "-1.23E+04"},
        {"#,##0,", 1234567, "1,235"},
        {"0.0#", 2, "2.0"},
        {"0;-0;;@", 0, ""},
        {"$#,##0.00", -3, "-$3.00"},
        {"000-00-0000", 123456789, "123456789-00-0000"},
        {"0.00;[Red](0.00)", -2.5, "(2.50)"},
        {"0", -0.4, "0"},
        {"\"Total\"", 42, "Total"},
        {"\\[0\\]", 5, "[5]"},
        {"@", 5, "5"},
        {"#.##", 0.5, ".5"},
        {"0.00", 0.125, "0.13"},
        {"0", 2.5, "3"},
        {"[$€-407] #,##0.00", 3, "€ 3.00"},
        {"0.0E+00", 0, "0.0E+00"},
        {"0.0E+00", 9.99, "1.0E+01"},
        // Half-way values round on their shortest decimal form, as the office
        // suites do, not on the binary value just below it.
        {"#,##0.00", 44.275, "44.28"},
        {"0.00", 1.005, "1.01"},
        {"0.0", 2.05, "2.1"},
        {"0.0%", 0.2395, "24.0%"},
        {"0.00", -1.005, "-1.01"},
        {"0.00", 0.004, "0.00"},
        {"0.00", 0.005, "0.01"},
        {"0", 1e20, "100000000000000000000"},
        {"0.00E+00", 1.125e-7, "1.13E-07"},
        // General inside a code with locale and numeral modifiers.
        {"[DBNum1][$-804]General", 5, "5"},
        {"[$-804]General;-General", -1.5, "-1.5"},
        // Fractions.
        {"# ?/?", 1.5, "1 1/2"},
        {"# ?/?", 2.3, "2 2/7"},
        {"?/?", 0.5, "1/2"},
        {"?/?", 1.25, "5/4"},
        {"# ?/4", 1.3, "1 1/4"},
    };
    // For fractions, ? bounds the digits of the denominator: 2.3 gives 2 2/7, the closest with one
    // digit. A fixed denominator is kept and the numerator rounded: 1.3 leaves 0.3, times 4 is
    // 1.2, hence 1 1/4.
    for (const auto& c : cases) {
        EXPECT_EQ(SheetNumberFormat::parse(QString::fromUtf8(c.code)).format(false, c.value), QString::fromUtf8(c.shown))
            << c.code << " " << c.value;
    }
}

// A fraction code over numbers no integer holds: the whole part or the
// numerator written out (as "0" writes them), never a wrapped integer.
TEST(SheetNumberFormat, FractionsOfNumbersNoIntegerHolds)
{
    // The expected digits are the shortest decimal form padded with zeros, not the exact binary
    // value of the double.
    const QString e300 = QStringLiteral("1") + QString(300, QLatin1Char('0'));
    const QString e61 = QStringLiteral("17") + QString(60, QLatin1Char('0'));
    // A whole number under "# ?/?" leaves its fraction blank, but the space, the two digits and
    // the slash keep their width, hence four spaces. Under "?/4" the numerator is four times the
    // value: 4e300 still fits a double, while 4e308 overflows and gives #NUM!. The last literal
    // lies one above 2^53, which a double cannot hold, so it is already ...992 before formatting.
    const struct {
        const char* code;
        double value;
        QString shown;
    } cases[] = {
        {"# ?/?", 1e300, e300 + QStringLiteral("    ")},
        {"# ?/?", -1e300, QStringLiteral("-") + e300 + QStringLiteral("    ")},
        {"?/?", 1e300, e300 + QStringLiteral("/1")},
        {"?/?", 1.7e61, e61 + QStringLiteral("/1")},
        {"# ?/4", 1.7e61, e61 + QStringLiteral("    ")},
        {"?/4", 1e300, QStringLiteral("4") + QString(300, QLatin1Char('0')) + QStringLiteral("/4")},
        {"?/4", 1e308, QStringLiteral("#NUM!")},
        {"# ?/?", std::numeric_limits<double>::quiet_NaN(), QStringLiteral("#NUM!")},
        {"# ?/?", std::numeric_limits<double>::infinity(), QStringLiteral("#DIV/0!")},
        {"# ?/?", 9007199254740993.0, QStringLiteral("9007199254740992    ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetNumberFormat::parse(QString::fromUtf8(c.code)).format(false, c.value), c.shown)
            << c.code << " " << c.value;
    }
}

// General inside a code: colours and locale or numeral modifiers add nothing,
// literal text stays where it stands, and a negative number in a one-section
// code takes one minus sign, before the prefix as with a digit placeholder.
TEST(SheetNumberFormat, GeneralAmongModifiersAndLiteralsSignsOnce)
{
    const double inf = std::numeric_limits<double>::infinity();
    // With one section the minus goes before everything, so "x"General shows -x3; parentheses
    // around General take its place, giving (3). With two sections the second decides about the
    // sign itself, so [Blue]General shows a bare 3. A condition that fails, as [>100] does for -3,
    // still leaves its single section in use. The euro literal is split in two because the 3 would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"[Red]General", -3, "-3"},
        {"[$-804]General", -3, "-3"},
        {"[DBNum1][$-804]General", -3, "-3"},
        {"\"x\"General", -3, "-x3"},
        {"General\" kg\"", -3, "-3 kg"},
        {"[$\xE2\x82\xAC-407]General", -3,
         "-\xE2\x82\xAC"
         "3"},
        {"[Red]General", 3, "3"},
        {"[Red]General", 0, "0"},
        {"[Red]General", -0.5, "-0.5"},
        {"[Red]General", -1e-20, "-1E-20"},
        {"[Red]General", -inf, "#DIV/0!"},
        {"(General)", -3, "(3)"},
        {"[Red]General;[Blue]General", -3, "3"},
        {"General;(General)", -3, "(3)"},
        {"General;-General", -2.5, "-2.5"},
        {"[Red]0", -3, "-3"},
        {"[Blue]0.00;[Red]-0.00", -3, "-3.00"},
        {"[>100]0", -3, "-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetNumberFormat::parse(QString::fromUtf8(c.code)).format(false, c.value),
                  QString::fromUtf8(c.shown))
            << c.code << " " << c.value;
    }
}

TEST(SheetNumberFormat, DatesAndTimes)
{
    // Day 1 is 1 January 1900, and day 60 is the 29 February 1900 that spreadsheets count although
    // it did not exist; day 61 is 1 March. Next to seconds, m means minutes: half a minute gives
    // 00:30.0. [h] counts hours past a day, so 1.5 days are 36. Days before the calendar or after
    // 9999 show as plain numbers. A time that rounds up to a full day shows 00:00:00, not
    // 24:00:00.
    const Case cases[] = {
        {"yyyy-mm-dd", 45292, "2024-01-01"},
        {"yyyy-mm-dd", 60, "1900-02-29"},
        {"yyyy-mm-dd", 61, "1900-03-01"},
        {"yyyy-mm-dd", 1, "1900-01-01"},
        {"d-mmm-yy", 45292.75, "1-Jan-24"},
        {"h:mm AM/PM", 0.75, "6:00 PM"},
        {"h:mm AM/PM", 0, "12:00 AM"},
        {"[h]:mm:ss", 1.5, "36:00:00"},
        {"dddd", 45292, "Monday"},
        {"ddd d mmmm", 45293, "Tue 2 January"},
        {"mmmmm", 45292, "J"},
        {"mm:ss.0", 0.5 / 1440, "00:30.0"},
        {"yyyy-mm-dd", -1, "-1"},
        {"yyyy-mm-dd", 2958465.9, "9999-12-31"},
        {"yyyy-mm-dd", 2958466, "2958466"},
        {"hh:mm:ss", 0.99999999, "00:00:00"},
        {"h:mm:ss A/P", 0.5, "12:00:00 P"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetNumberFormat::parse(QString::fromUtf8(c.code)).format(false, c.value), QString::fromUtf8(c.shown))
            << c.code << " " << c.value;
    }
    // In the 1904 system day 0 is itself a date, 1 January 1904.
    EXPECT_EQ(SheetNumberFormat::parse("yyyy-mm-dd").format(true, 0), "1904-01-01");
}

TEST(SheetNumberFormat, ClassifiesBuiltInsAndCodes)
{
    const auto id14 = SheetNumberFormat::forId(14, std::nullopt);
    EXPECT_TRUE(id14.hasDatePart());
    EXPECT_FALSE(id14.hasTimePart());
    EXPECT_TRUE(SheetNumberFormat::forId(22, std::nullopt).hasDatePart());
    EXPECT_TRUE(SheetNumberFormat::forId(22, std::nullopt).hasTimePart());
    for (int id : {46, 21}) {
        EXPECT_FALSE(SheetNumberFormat::forId(id, std::nullopt).hasDatePart());
        EXPECT_TRUE(SheetNumberFormat::forId(id, std::nullopt).hasTimePart());
    }
    for (int id : {0, 12}) {
        EXPECT_TRUE(SheetNumberFormat::forId(id, std::nullopt).isGeneral());
        EXPECT_FALSE(SheetNumberFormat::forId(id, std::nullopt).isDate());
    }
    // A code given with the id wins over the built-in format of that id.
    EXPECT_TRUE(SheetNumberFormat::forId(3, QString("yyyy")).isDate());
    EXPECT_TRUE(SheetNumberFormat::parse(" General ").isGeneral());
    EXPECT_TRUE(SheetNumberFormat::parse("").isGeneral());
    // A lone month is a date format with neither a date part nor a time part, so isDate cannot be
    // worked out from the other two.
    const auto month = SheetNumberFormat::parse("mmm");
    EXPECT_TRUE(month.isDate());
    EXPECT_FALSE(month.hasDatePart());
    EXPECT_FALSE(month.hasTimePart());
    EXPECT_TRUE(SheetNumberFormat::parse("mm:ss").hasTimePart());
}

TEST(SheetNumberFormat, GeneralAndHostileCodes)
{
    // General keeps ten significant digits and drops zeros at the end: 2/3 gives 0.6666666667, and
    // 123456789012.5 gives 1.23456789E+11. The code field stays empty because formatGeneral takes
    // just the value.
    const Case cases[] = {
        {"", 42, "42"}, {"", 0.1, "0.1"}, {"", 1234.5678, "1234.5678"}, {"", 2.0 / 3, "0.6666666667"},
        {"", 1e11, "1E+11"}, {"", 123456789012.5, "1.23456789E+11"}, {"", 1.5e-7, "0.00000015"}, {"", 2e-12, "2E-12"},
        {"", -0.0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatGeneral(c.value), c.shown) << c.value;
    }
    EXPECT_EQ(formatGeneral(std::nan("")), "#NUM!");
    EXPECT_EQ(formatGeneral(std::numeric_limits<double>::infinity()), "#DIV/0!");
    // 300 sections, unclosed quotes and brackets, huge and odd values: never fails.
    QString many;
    for (int i = 0; i < 300; ++i) {
        many += "0.0;";
    }
    // 300 semicolons separate 301 sections, the last one empty. The value -1 falls to the second
    // section, which shows it without a sign.
    EXPECT_EQ(SheetNumberFormat::parse(many).sections().size(), 301);
    EXPECT_EQ(SheetNumberFormat::parse(many).format(false, -1), "1.0");
    // The results are not compared; the check is that each pair of code and value returns without
    // throwing or crashing.
    for (const char* code : {"\"open", "[h", "0.00E+", "#,##0.00", "yyyy", "\\", "_", "*", "[$"}) {
        for (double value : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity(), 0.0}) {
            SheetNumberFormat::parse(code).format(false, value);
        }
    }
}

} // namespace
} // namespace orvel
