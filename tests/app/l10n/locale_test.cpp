/*
 * Checks that a Locale built from a language and a region takes the current codes in place of
 * deprecated ones, and that a script subtag appears in both string forms.
 */
#include "l10n/locale.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Locale, ReplacesDeprecatedSubtagsByTheirPreferredValues)
{
    // The two subtags are replaced separately: mo with MD becomes ro_MD, de with DD becomes de_DE.
    struct Case {
        QString language, region, expected;
    } cases[] = {
        {"in", "", "id"},     {"iw", "IL", "he_IL"}, {"ji", "", "yi"},     {"jw", "", "jv"},
        {"mo", "MD", "ro_MD"}, {"drw", "", "prs"},   {"tnf", "AF", "prs_AF"}, {"aam", "", "aas"},
        {"yuu", "", "yug"},   {"de", "DD", "de_DE"}, {"my", "BU", "my_MM"}, {"fr", "FX", "fr_FR"},
        {"pt", "TP", "pt_TL"}, {"ar", "YD", "ar_YE"}, {"fr", "ZR", "fr_CD"},
        // Not deprecated, or not in this exact spelling: unchanged.
        {"prs", "", "prs"},   {"fa", "AF", "fa_AF"}, {"MO", "", "MO"},     {"de", "dd", "de_dd"},
        {"zh", "", "zh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Locale(c.language, c.region).toString(), c.expected) << c.language.toStdString();
    }
    EXPECT_EQ(Locale::fromSubtags("zh", "Hant", "TW").toString(), "zh_Hant_TW");
    EXPECT_EQ(Locale::fromSubtags("zh", "Hant", "TW").toLanguageTag(), "zh-Hant-TW");
    // Equality follows the replacement too.
    EXPECT_EQ(Locale("mo"), Locale("ro"));
    // A region alone makes two locales differ.
    EXPECT_FALSE(Locale("fa") == Locale("fa", "AF"));
}

}  // namespace
}  // namespace orvel
