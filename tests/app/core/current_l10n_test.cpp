#include "core/current_l10n.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace orvel {
namespace {

std::shared_ptr<const AppLocalizations> catalogue(const char* language, const char* region = "")
{
    return std::shared_ptr<const AppLocalizations>(
        lookupAppLocalizations(Locale(QString::fromLatin1(language), QString::fromLatin1(region))));
}

TEST(CurrentL10nTest, StartsInEnglishAndFollowsTheWindowShown)
{
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));

    QWidget window;
    auto* child = new QWidget(&window);
    trackAppLocale(child); // no catalogue on the window yet: nothing changes
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("en"));

    AppLocalizations::setActive(&window, catalogue("fa", "AF"));
    trackAppLocale(child);
    EXPECT_EQ(currentL10n()->localeCode(), QStringLiteral("fa_AF"));

    // The holder keeps its own catalogue when the window lets go of its one.
    AppLocalizations::setActive(&window, catalogue("de"));
    trackAppLocale(&window);
    const auto held = currentL10n();
    AppLocalizations::setActive(&window, nullptr);
    EXPECT_EQ(held->localeCode(), QStringLiteral("de"));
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
