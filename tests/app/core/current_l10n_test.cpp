#include "core/current_l10n.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

std::shared_ptr<const AppLocalizations> catalogue(const char* language, const char* region = "")
{
    return std::shared_ptr<const AppLocalizations>(
        lookupAppLocalizations(Locale(QString::fromLatin1(language), QString::fromLatin1(region))));
}

TEST(CurrentL10nTest, StartsInEnglishAndFollowsTheCatalogueShown)
{
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));

    trackAppLocale(catalogue("fa", "AF"));
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("fa_AF"));

    // A reader keeps the catalogue it took when the language changes again.
    const auto held = currentL10n();
    trackAppLocale(catalogue("de"));
    EXPECT_EQ(held->localeCode(), QStringLiteral("fa_AF"));
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("de"));

    trackAppLocale(std::shared_ptr<const AppLocalizations>());
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));
}

TEST(CurrentL10nTest, CloudPlaceNames)
{
    const auto english = catalogue("en");
    EXPECT_EQ(cloudSourceLabel(*english), QStringLiteral("Google Drive & cloud"));
    EXPECT_EQ(cloudHintLabel(*english),
              QStringLiteral("In the picker, open the menu and choose Google Drive or another cloud app."));
    EXPECT_EQ(cloudSaveDialogTitle(*english), QStringLiteral("Save to Google Drive or cloud"));
    EXPECT_EQ(cloudSaveLabel(*english), QStringLiteral("Save to Google Drive / cloud"));
}

} // namespace
} // namespace orvel
