/*
 * Checks the conversions from double to integer types, which either refuse a value that does not
 * fit or clamp it. Each row gives one double and the result expected from each conversion, for
 * values around the 32-bit and 64-bit limits, far beyond them, infinite and NaN.
 */
#include "core/checked_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

// The edges of the ranges: a power of two just past the largest integer is
// refused, the lowest one (exact as a double) is taken.
TEST(CheckedNumber, ConversionsAtTheEdgesOfTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        // The fraction is cut off towards zero before the result is given: 2.75 gives 2 and -0.5
        // gives 0.
        std::optional<qint64> fits64;
        std::optional<int> fits32;
        // Refuses a fraction as well as a value out of range, so 2.75 gives nothing here while
        // 2147483648.0 passes.
        std::optional<qint64> exact64;
        // Always a number: 1.7e61 becomes the largest qint64, -1e300 the smallest, and NaN becomes
        // 0.
        qint64 saturated64;
    } cases[] = {
        {0.0, 0, 0, 0, 0},
        {-0.5, 0, 0, std::nullopt, 0},
        {2.75, 2, 2, std::nullopt, 2},
        {2147483647.0, 2147483647, 2147483647, 2147483647, 2147483647},
        {2147483648.0, 2147483648, std::nullopt, 2147483648, 2147483648},
        {-2147483648.0, -2147483648LL, std::numeric_limits<int>::min(), -2147483648LL, -2147483648LL},
        {9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<qint64>::max()},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min(), std::nullopt, std::numeric_limits<qint64>::min(),
         std::numeric_limits<qint64>::min()},
        {1.7e61, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<qint64>::max()},
        {-1e300, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<qint64>::min()},
        {inf, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<qint64>::max()},
        {-inf, std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<qint64>::min()},
        {nan, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // An empty optional differs from one holding 0, so a refused value cannot pass for a
        // converted zero.
        EXPECT_EQ(integerIfFits<qint64>(c.value), c.fits64);
        EXPECT_EQ(integerIfFits<int>(c.value), c.fits32);
        EXPECT_EQ(integerIfExact<qint64>(c.value), c.exact64);
        EXPECT_EQ(saturatedInteger<qint64>(c.value), c.saturated64);
    }
    // An unsigned type has 0 as its lower edge, so -1.0 is refused and does not wrap round to
    // 4294967295, which the next line accepts as the upper edge.
    EXPECT_EQ(integerIfFits<unsigned>(-1.0), std::nullopt);
    EXPECT_EQ(integerIfFits<unsigned>(4294967295.0), 4294967295u);
    // The second argument replaces the 0 that NaN gives by default.
    EXPECT_EQ(saturatedInteger<int>(nan, -1), -1);
}

} // namespace
} // namespace orvel
