#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Translations, Arabic)
{
    const auto ar = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    ASSERT_EQ(ar->localeCode(), QStringLiteral("ar"));
    EXPECT_EQ(ar->homeAllTools(), QStringLiteral("كل الأدوات"));
    EXPECT_EQ(ar->desktopCloseTab(QStringLiteral("تقرير.pdf")), QStringLiteral("إغلاق تقرير.pdf"));
    // One and two are words; 3..10 take the plural, 11..99 the singular.
    EXPECT_EQ(ar->createDraftBlocks(1), QStringLiteral("كتلة واحدة"));
    EXPECT_EQ(ar->createDraftBlocks(2), QStringLiteral("كتلتان"));
    EXPECT_EQ(ar->createDraftBlocks(5), QStringLiteral("5 كتل"));
    EXPECT_EQ(ar->createDraftBlocks(11), QStringLiteral("11 كتلة"));
    EXPECT_EQ(ar->homeCmdRowSemantics(QStringLiteral("PDF"), QStringLiteral("دمج")), QStringLiteral("PDF، دمج"));
}

TEST(Translations, Hindi)
{
    const auto hi = lookupAppLocalizations(Locale(QStringLiteral("hi")));
    ASSERT_EQ(hi->localeCode(), QStringLiteral("hi"));
    EXPECT_EQ(hi->homeAllTools(), QStringLiteral("सभी टूल"));
    EXPECT_EQ(hi->desktopCloseTab(QStringLiteral("रिपोर्ट.pdf")), QStringLiteral("रिपोर्ट.pdf बंद करें"));
    EXPECT_EQ(hi->uiFilesAdded(1), QStringLiteral("1 फ़ाइल जोड़ी गई"));
    EXPECT_EQ(hi->uiFilesAdded(2), QStringLiteral("2 फ़ाइलें जोड़ी गईं"));
    EXPECT_EQ(hi->uiFilesAdded(5), QStringLiteral("5 फ़ाइलें जोड़ी गईं"));
    EXPECT_EQ(hi->uiFilesAdded(11), QStringLiteral("11 फ़ाइलें जोड़ी गईं"));
    // Hindi counts 0 as "one": the form shows the count, never a fixed 1.
    EXPECT_EQ(hi->uiFilesAdded(0), QStringLiteral("0 फ़ाइल जोड़ी गई"));
    // The total comes first in Hindi.
    EXPECT_EQ(hi->appHaveSigned(3, 5), QStringLiteral("5 में से 3 ने साइन किया"));
}

} // namespace
} // namespace orvel
