/*
 * Checks how a widget finds its text catalogue: through the window it belongs to, a child dialog
 * through its parent window, and a loose widget through the tracked app locale. With l10nOf, a
 * window without a catalogue ends in an exception.
 */
#include "ui/catalogue_of.h"

#include "core/current_l10n.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(CatalogueOf, FindsTheCatalogueOfTheWidgetsWindow)
{
    QWidget window;
    auto* child = new QWidget(&window);
    QWidget dialog(&window, Qt::Dialog);
    EXPECT_THROW(l10nOf(child), MissingLocalizationsError);

    setWindowCatalogue(&window, lookupAppLocalizations(Locale("en")));
    EXPECT_EQ(l10nOf(child).localeCode(), "en");
    EXPECT_EQ(l10nOf(&dialog).localeCode(), "en");

    const auto kept = sharedL10nOf(child);
    setWindowCatalogue(&window, lookupAppLocalizations(Locale("pl")));
    EXPECT_EQ(l10nOf(child).localeCode(), "pl");
    EXPECT_EQ(kept->localeCode(), "en");  // a shared holder keeps the old one alive

    setWindowCatalogue(&window, nullptr);
    EXPECT_THROW(l10nOf(child), MissingLocalizationsError);
}

TEST(CatalogueOf, FallsBackToTheLanguageOnScreenOutsideAWindow)
{
    QWidget loose;
    trackAppLocale(std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(Locale("de"))));
    EXPECT_EQ(catalogueOf(&loose)->localeCode(), "de");
    // The tracked locale is not tied to the widget, so it is emptied here for whatever runs next.
    trackAppLocale(std::shared_ptr<const AppLocalizations>());
}

}  // namespace
}  // namespace orvel
