#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Translations, German)
{
    const auto de = lookupAppLocalizations(Locale(QStringLiteral("de")));
    ASSERT_EQ(de->localeCode(), QStringLiteral("de"));
    EXPECT_EQ(de->homeAllTools(), QStringLiteral("Alle Werkzeuge"));
    EXPECT_EQ(de->desktopCloseTab(QStringLiteral("Bericht.pdf")), QStringLiteral("Bericht.pdf schließen"));
    EXPECT_EQ(de->createDraftBlocks(1), QStringLiteral("1 Block"));
    EXPECT_EQ(de->createDraftBlocks(2), QStringLiteral("2 Blöcke"));
    EXPECT_EQ(de->createDraftBlocks(5), QStringLiteral("5 Blöcke"));
    EXPECT_EQ(de->createDraftBlocks(11), QStringLiteral("11 Blöcke"));
}

TEST(Translations, French)
{
    const auto fr = lookupAppLocalizations(Locale(QStringLiteral("fr")));
    ASSERT_EQ(fr->localeCode(), QStringLiteral("fr"));
    EXPECT_EQ(fr->homeAllTools(), QStringLiteral("Tous les outils"));
    EXPECT_EQ(fr->desktopCloseTab(QStringLiteral("Rapport.pdf")), QStringLiteral("Fermer Rapport.pdf"));
    EXPECT_EQ(fr->createDraftBlocks(1), QStringLiteral("1 bloc"));
    EXPECT_EQ(fr->createDraftBlocks(2), QStringLiteral("2 blocs"));
    EXPECT_EQ(fr->createDraftBlocks(5), QStringLiteral("5 blocs"));
    EXPECT_EQ(fr->createDraftBlocks(11), QStringLiteral("11 blocs"));
}

} // namespace
} // namespace orvel
