/*
 * Checks a compile-time table that links enum values to names, in both directions. The table is
 * built from a small enum with one value deliberately left out, so that the answers for a missing
 * name can be tested next to the normal ones.
 */
#include "core/enum_names.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

enum class Shade { light, dark, system, unnamed };

// Out of declaration order on purpose: the table, not the enum's numbers,
// decides the names.
constexpr auto shadeNames = enumNames<Shade>({
    {Shade::dark, "dark"},
    {Shade::light, "light"},
    {Shade::system, "system"},
});

// Checked while compiling, which also proves that the table can be built and read in constant
// expressions.
static_assert(shadeNames.table().size() == 3);
// A value without an entry gives a null pointer, so a caller of name() has to allow for it.
static_assert(shadeNames.name(Shade::unnamed) == nullptr);

TEST(EnumNamesTest, NamesAndValuesGoBothWays)
{
    struct Case {
        Shade value;
        const char* name;
    };
    const Case cases[] = {{Shade::light, "light"}, {Shade::dark, "dark"}, {Shade::system, "system"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(shadeNames.name(c.value), c.name);
        EXPECT_EQ(shadeNames.toString(c.value), QString::fromLatin1(c.name));
        EXPECT_EQ(shadeNames.fromString(QString::fromLatin1(c.name)), c.value) << c.name;
    }
}

TEST(EnumNamesTest, UnknownNamesAndUnnamedValuesGiveNothing)
{
    // Where name() gives null, toString() gives an empty string, and the empty string does not
    // lead back to the value.
    EXPECT_EQ(shadeNames.toString(Shade::unnamed), QString());
    // Only an exact match counts: other case, a space at either end, the enum's name in front or
    // two names run together are all refused.
    const char* const unknown[] = {"", "Dark", "dark ", " light", "Shade.dark", "unnamed", "lightdark"};
    for (const char* name : unknown) {
        EXPECT_EQ(shadeNames.fromString(QString::fromLatin1(name)), std::nullopt) << '"' << name << '"';
    }
}

} // namespace
} // namespace orvel
