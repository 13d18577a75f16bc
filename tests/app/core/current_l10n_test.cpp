/*
 * Checks the process-wide current catalogue, which starts in English and is replaced by each call
 * of trackAppLocale, and the cloud labels made from a catalogue passed in directly.
 */
#include "core/current_l10n.h"

#include "support/catalogue_in.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(CurrentL10nTest, StartsInEnglishAndFollowsTheCatalogueShown)
{
    // Holds only if no earlier test in the same process left another language set.
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));

    trackAppLocale(catalogueIn("fa", "AF"));
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("fa_AF"));

    // A reader keeps the catalogue it took when the language changes again.
    const auto held = currentL10n();
    trackAppLocale(catalogueIn("de"));
    EXPECT_EQ(held->localeCode(), QStringLiteral("fa_AF"));
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("de"));

    // Null stands for English, not for having no catalogue, and this also resets the shared state
    // for the tests that follow.
    trackAppLocale(std::shared_ptr<const AppLocalizations>());
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));
}

TEST(CurrentL10nTest, CloudPlaceNames)
{
    // The labels take their catalogue as an argument, so this test does not depend on the current
    // language.
    const auto english = catalogueIn("en");
    EXPECT_EQ(cloudSourceLabel(*english), QStringLiteral("Google Drive & cloud"));
    EXPECT_EQ(cloudHintLabel(*english),
              QStringLiteral("In the picker, open the menu and choose Google Drive or another cloud app."));
    EXPECT_EQ(cloudSaveDialogTitle(*english), QStringLiteral("Save to Google Drive or cloud"));
    EXPECT_EQ(cloudSaveLabel(*english), QStringLiteral("Save to Google Drive / cloud"));
}

} // namespace
} // namespace orvel
