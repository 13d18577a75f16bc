#include "ui/kit/person_avatar.h"

#include <gtest/gtest.h>

using namespace orvel;

TEST(PersonAvatar, InitialIsTheFirstCharacterUpperCased)
{
    const struct {
        const char* name;
        const char* initial;
    } cases[] = {
        {"", "?"},
        {"   ", "?"},
        {"ada", "A"},
        {"émile", "É"},
        {"زينب", "ز"},
        // A letter outside the basic plane and a letter with a combining
        // mark stay whole.
        {"\xF0\x9D\x90\x80" "bc", "\xF0\x9D\x90\x80"},
        {"e\xCC\x81mile", "E\xCC\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PersonAvatar::initialOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.initial)) << c.name;
    }
}
