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

} // namespace
} // namespace orvel
