/*
 * Looks up catalogues by locale and checks which class answers, which languages are refused, and
 * what the messages say once counts, names and choices are filled in. English texts are compared
 * word for word, while the other languages are held to shared rules such as ASCII digits for
 * inserted integers. Dari is tested as a layer over Persian: its class derives from the Persian
 * one and answers only to fa with the region AF.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_fa.h"
#include "l10n/app_localizations_fa_af.h"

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
    // The third column is the code of the catalogue that answers. An unlisted region falls back to
    // the language, as pt_BR does to pt, and "mo" is served by the Romanian catalogue.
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
    // The Dari class derives from the Persian one, so the cast above would succeed for either;
    // this one shows that the region IR did not bring Dari.
    EXPECT_EQ(dynamic_cast<AppLocalizationsFaAf*>(persian.get()), nullptr);
}

TEST(LookupAppLocalizations, RefusesLanguagesOutsideTheCatalogue)
{
    const auto& delegate = AppLocalizations::delegate();
    // Dari is reached only as fa with the region AF; its own language code is refused instead of
    // being mapped there.
    EXPECT_FALSE(delegate.isSupported(Locale("prs")));
    EXPECT_FALSE(delegate.isSupported(Locale("tnf")));  // becomes "prs", still not Dari
    EXPECT_TRUE(delegate.isSupported(Locale("fa", "AF")));
    EXPECT_TRUE(delegate.isSupported(Locale("mo")));
    EXPECT_THROW(lookupAppLocalizations(Locale("prs")), UnsupportedLocaleError);
    // Caught by hand because EXPECT_THROW cannot look at the message, which has to name the locale
    // in its joined form, ja_JP.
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
    // English uses the plural form for 0, so only a count of 1 gives "block".
    EXPECT_EQ(en->createDraftBlocks(0), "0 blocks");
    EXPECT_EQ(en->createDraftBlocks(2), "2 blocks");
    EXPECT_EQ(en->tasksShare(), "Share");
}

TEST(AppLocalizationsEn, BuildsPluralSelectAndNumberMessages)
{
    const auto en = lookupAppLocalizations(Locale("en"));
    // Some rows pin down edge cases. An empty or unprefixed kind and "SignatureKind.initials" are
    // both accepted, with the empty one reading as a signature. A count of 100000 is grouped as
    // 100,000, and -3 takes the plural form with its sign kept. The inserted "{x}" comes out as
    // written, so values are not scanned for placeholders again.
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        {en->imgConvert(0), "Convert image"},
        {en->imgConvert(1), "Convert image"},
        {en->imgConvert(4), "Convert 4 images"},
        {en->tplUsedTimes(0), "Not used yet"},
        {en->tplUsedTimes(1), "Used once"},
        {en->tplUsedTimes(12), "Used 12 times"},
        {en->homeJReminded(0), "Already reminded today."},
        {en->homeJReminded(1), "Reminded 1 person."},
        {en->homeJReminded(2), "Reminded 2 people."},
        {en->pdfRedactSummary(1, 3),
         "1 box burned into 3 pages. Those pages are now pictures and the text under the boxes "
         "is gone. Document details were removed."},
        {en->coreSignWhoMany("Ana", 2), "Ana and 2 others"},
        {en->signVaultType("initials"), "Type initials"},
        {en->signVaultType("signature"), "Type signature"},
        {en->signVaultType(""), "Type signature"},
        {en->signVaultType("SignatureKind.initials"), "Type initials"},
        {en->viewerSheetTruncated(100000), "Large sheet: only the first 100,000 cells are shown."},
        {en->pdfRotateSome(-3), "Rotate -3 pages"},
        {en->createDraftDeleteMessage("{x}\n"), QString::fromUtf16(u"Delete \u201C{x}\n\u201D? This cannot be undone.")},
        {en->tourDeviceWeb(), "Web at orvel.app"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(AppLocalizations, InsertsIntegersAsAsciiDigitsInEveryLanguage)
{
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const auto catalogue = lookupAppLocalizations(locale);
        SCOPED_TRACE(catalogue->localeCode().toStdString());
        for (const QString& text : {catalogue->createDraftBlocks(37), catalogue->pdfRotateSome(37),
                                    catalogue->appHaveSigned(12, 37)}) {
            EXPECT_TRUE(text.contains("37")) << text.toStdString();
            for (QChar ch : text) {
                // QChar::isDigit accepts decimal digits of other scripts as well, so the range
                // check is what rejects a Persian three (U+06F3) while letting "3" pass.
                EXPECT_FALSE(ch.isDigit() && ch.unicode() > 0x7F) << text.toStdString();
            }
        }
    }
}

TEST(AppLocalizationsFaAf, InheritsPersianWhereDariHasNoTextOfItsOwn)
{
    const auto dari = lookupAppLocalizations(Locale("fa", "AF"));
    const AppLocalizationsFa persian;
    // An assertion of the base class, since the comparisons below only mean something if Dari can
    // inherit from Persian.
    ASSERT_NE(dynamic_cast<const AppLocalizationsFa*>(dari.get()), nullptr);
    EXPECT_EQ(dari->localeCode(), "fa_AF");
    // No plural message of the third family has a Dari text of its own.
    for (int n : {0, 1, 3}) {
        EXPECT_EQ(dari->pdfRotateSome(n), persian.pdfRotateSome(n));
        EXPECT_EQ(dari->docsCount(n), persian.docsCount(n));
    }
}

TEST(AppLocalizations, OffersTheEighteenLocalesInOrder)
{
    QStringList codes;
    for (const Locale& locale : AppLocalizations::appLocales()) {
        codes << locale.toString();
    }
    // Comparing one joined string fixes the codes, their number and their order at once, so adding
    // or moving a locale has to be matched here.
    EXPECT_EQ(codes.join(' '), "ar cs de en es fa fa_AF fr hi it nl pl ps pt ro sv tr ur");
    for (const Locale& locale : AppLocalizations::appLocales()) {
        EXPECT_TRUE(AppLocalizations::delegate().isSupported(locale));
        // Each offered locale must get a catalogue with its own code, so none of them may be
        // served by a fallback.
        EXPECT_EQ(lookupAppLocalizations(locale)->localeCode(), locale.toString());
    }
}

TEST(AppLocalizationsDelegate, EachLoadGivesANewEqualCatalogue)
{
    const auto& delegate = AppLocalizations::delegate();
    const auto a = testing::runTask(delegate.load(Locale("de")));
    const auto b = testing::runTask(delegate.load(Locale("de")));
    // Both pointers are dereferenced below, so a failed load has to stop the test here.
    ASSERT_TRUE(a && b);
    // Two loads give separate objects, so equality can only be judged by their texts: a plain one,
    // and one built from a count.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->localeCode(), b->localeCode());
    EXPECT_EQ(a->uiOk(), b->uiOk());
    EXPECT_EQ(a->createDraftBlocks(3), b->createDraftBlocks(3));
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

}  // namespace
}  // namespace orvel
