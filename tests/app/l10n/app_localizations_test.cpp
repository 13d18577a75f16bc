#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_fa.h"
#include "l10n/app_localizations_fa_af.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "support/run_task.h"

namespace orvel {
namespace {

struct LookupCase {
    QString language;
    QString region;
    QString localeCode;
};

TEST(LookupAppLocalizations, ChoosesTheImplementationByLanguageAndDariByRegion)
{
    const LookupCase cases[] = {
        {"fa", "AF", "fa_AF"}, {"fa", "", "fa"},   {"fa", "IR", "fa"}, {"mo", "", "ro"},
        {"pt", "BR", "pt"},    {"en", "GB", "en"}, {"ar", "EG", "ar"}, {"ur", "", "ur"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString() + "_" + c.region.toStdString());
        const auto catalogue = lookupAppLocalizations(Locale(c.language, c.region));
        EXPECT_EQ(catalogue->localeCode(), c.localeCode);
    }
    EXPECT_NE(dynamic_cast<AppLocalizationsFaAf*>(
                  lookupAppLocalizations(Locale("fa", "AF")).get()),
              nullptr);
    const auto persian = lookupAppLocalizations(Locale("fa", "IR"));
    EXPECT_NE(dynamic_cast<AppLocalizationsFa*>(persian.get()), nullptr);
    EXPECT_EQ(dynamic_cast<AppLocalizationsFaAf*>(persian.get()), nullptr);
}

TEST(LookupAppLocalizations, RefusesLanguagesOutsideTheCatalogue)
{
    const auto& delegate = AppLocalizations::delegate();
    EXPECT_FALSE(delegate.isSupported(Locale("prs")));
    EXPECT_FALSE(delegate.isSupported(Locale("tnf")));  // becomes "prs", still not Dari
    EXPECT_TRUE(delegate.isSupported(Locale("fa", "AF")));
    EXPECT_TRUE(delegate.isSupported(Locale("mo")));
    EXPECT_THROW(lookupAppLocalizations(Locale("prs")), UnsupportedLocaleError);
    try {
        lookupAppLocalizations(Locale("ja", "JP"));
        FAIL() << "no error for Japanese";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_TRUE(e.message().startsWith(
            "AppLocalizations.delegate failed to load unsupported locale \"ja_JP\". "))
            << e.what();
    }
}

TEST(AppLocalizationsEn, ReturnsTheEnglishTexts)
{
    const auto en = lookupAppLocalizations(Locale("en"));
    EXPECT_EQ(en->createStartIntro(), "Pick a starting layout, then stack blocks on a live page.");
    EXPECT_EQ(en->createSampleSender(), "Your name\nYour address");
    EXPECT_EQ(en->createDraftDeleteMessage("Plan"), u"Delete \u201CPlan\u201D? This cannot be undone.");
    EXPECT_EQ(en->createDraftBlocks(1), "1 block");
    EXPECT_EQ(en->createDraftBlocks(0), "0 blocks");
    EXPECT_EQ(en->createDraftBlocks(2), "2 blocks");
    EXPECT_EQ(en->tasksShare(), "Share");
}

TEST(AppLocalizationsDelegate, EachLoadGivesANewEqualCatalogue)
{
    const auto& delegate = AppLocalizations::delegate();
    const auto a = testing::runTask(delegate.load(Locale("de")));
    const auto b = testing::runTask(delegate.load(Locale("de")));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->localeCode(), b->localeCode());
    EXPECT_EQ(a->uiOk(), b->uiOk());
    EXPECT_EQ(a->createDraftBlocks(3), b->createDraftBlocks(3));
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

TEST(AppLocalizationsOf, FindsTheCatalogueOfTheWidgetsWindow)
{
    QWidget window;
    auto* child = new QWidget(&window);
    QWidget dialog(&window, Qt::Dialog);
    EXPECT_THROW(AppLocalizations::of(child), MissingLocalizationsError);

    AppLocalizations::setActive(&window, lookupAppLocalizations(Locale("en")));
    EXPECT_EQ(AppLocalizations::of(child).localeCode(), "en");
    EXPECT_EQ(AppLocalizations::of(&dialog).localeCode(), "en");

    AppLocalizations::setActive(&window, lookupAppLocalizations(Locale("pl")));
    EXPECT_EQ(AppLocalizations::of(child).localeCode(), "pl");

    AppLocalizations::setActive(&window, nullptr);
    EXPECT_THROW(AppLocalizations::of(child), MissingLocalizationsError);
}

}  // namespace
}  // namespace orvel
