/*
 * Pins down which texts OrderedJson::parse refuses with JsonSyntaxError, by value count, number
 * range and nesting depth, and how numbers at the edges are kept.
 */
#include "services/markup/ordered_json.h"

#include <gtest/gtest.h>

using orvel::JsonSyntaxError;
using orvel::OrderedJson;

TEST(OrderedJson, LimitsOfTheParserAreSyntaxErrors)
{
    // Nesting passes at 201 levels and fails at 202. A number that overflows, or shrinks to zero
    // without being zero, fails, while 0e-999999 is a true zero and passes.
    const struct {
        QByteArray text;
        qsizetype maxValues;
        bool parses;
    } cases[] = {
        {"[0,[1],{\"a\":null}]", 6, true}, // every scalar, array and object counts one
        {"[0,[1],{\"a\":null}]", 5, false},
        {"1e999", 10, false},
        {"-1e999", 10, false},
        {"1e-999", 10, false},
        {"1" + QByteArray(400, '0'), 10, false},
        {"[1.7976931348623157e308,-5e-324,0e-999999]", 10, true},
        {QByteArray(201, '[') + QByteArray(201, ']'), 1000, true},
        {QByteArray(202, '[') + QByteArray(202, ']'), 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(60).toStdString() + " with at most " + std::to_string(c.maxValues) + " values");
        if (c.parses) {
            EXPECT_NO_THROW(OrderedJson::parse(c.text, c.maxValues));
        } else {
            EXPECT_THROW(OrderedJson::parse(c.text, c.maxValues), JsonSyntaxError);
        }
    }
}

TEST(OrderedJson, NumbersKeepTheirValueAndKind)
{
    const auto big = OrderedJson::parse("99999999999999999999");
    EXPECT_FALSE(big.isInteger());
    // Twenty nines do not fit 64 bits, so the number becomes the nearest double, 1e20.
    EXPECT_EQ(big.toDouble(), 1e20);
    const auto tiny = OrderedJson::parse("-5e-324");
    EXPECT_LT(tiny.toDouble(), 0);
    EXPECT_TRUE(OrderedJson::parse("-9223372036854775808").isInteger());
}
