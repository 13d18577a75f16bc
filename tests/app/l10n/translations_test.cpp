#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Translations, Persian)
{
    const auto fa = lookupAppLocalizations(Locale("fa"));
    EXPECT_EQ(fa->localeCode(), "fa");
    EXPECT_EQ(fa->homeSettings(), QString::fromUtf8("تنظیمات"));
    EXPECT_EQ(fa->createDraftDeleteMessage(QString::fromUtf8("گزارش")),
              QString::fromUtf8("«گزارش» حذف شود؟ این کار برگشت\u200cپذیر نیست."));
    // The one form writes its fixed digit in Persian script; a count is
    // inserted as ASCII digits.
    EXPECT_EQ(fa->createDraftBlocks(1), QString::fromUtf8("۱ بلوک"));
    EXPECT_EQ(fa->createDraftBlocks(2), QString::fromUtf8("2 بلوک"));
    EXPECT_EQ(fa->createDraftBlocks(5), QString::fromUtf8("5 بلوک"));
    EXPECT_EQ(fa->createDraftBlocks(11), QString::fromUtf8("11 بلوک"));
    EXPECT_TRUE(fa->imgResizeShrinkMessage(40).startsWith(QString::fromUtf8("این کار تصویر را به 40٪ اندازهٔ")));
}

TEST(Translations, Dari)
{
    const auto dari = lookupAppLocalizations(Locale("fa", "AF"));
    const auto persian = lookupAppLocalizations(Locale("fa"));
    EXPECT_EQ(dari->localeCode(), "fa_AF");
    EXPECT_EQ(dari->uiLoading(), QString::fromUtf8("در حال بارگیری"));
    EXPECT_EQ(dari->imgPresetNoMatch(QString::fromUtf8("ویزا")), QString::fromUtf8("چیزی مطابق «ویزا» پیدا نشد."));
    const QString rest = QString::fromUtf8(" چهره پیدا شد. در عکس پاسپورت تنها یک شخص می\u200cتواند باشد.");
    EXPECT_EQ(dari->imgPassportManyFaces(1), QString::fromUtf8("۱") + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(2), "2" + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(5), "5" + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(11), "11" + rest);
    // Keys without a Dari wording of their own read as in Persian.
    EXPECT_EQ(dari->homeSettings(), persian->homeSettings());
    EXPECT_EQ(dari->createDraftBlocks(5), persian->createDraftBlocks(5));
}

TEST(Translations, Dutch)
{
    const auto nl = lookupAppLocalizations(Locale("nl"));
    EXPECT_EQ(nl->localeCode(), "nl");
    EXPECT_EQ(nl->homeSettings(), QString::fromUtf8("Instellingen"));
    EXPECT_EQ(nl->createDraftDeleteMessage(QString::fromUtf8("Rapport")),
              QString::fromUtf8("“Rapport” verwijderen? Dit kan niet ongedaan worden gemaakt."));
    EXPECT_EQ(nl->createDraftBlocks(1), QString::fromUtf8("1 blok"));
    EXPECT_EQ(nl->createDraftBlocks(2), QString::fromUtf8("2 blokken"));
    EXPECT_EQ(nl->createDraftBlocks(5), QString::fromUtf8("5 blokken"));
    EXPECT_EQ(nl->createDraftBlocks(11), QString::fromUtf8("11 blokken"));
    // The home heading keeps its line break in both forms.
    EXPECT_EQ(nl->appThingsNeedYou(1), QString::fromUtf8("1 ding\nvraagt je aandacht."));
    EXPECT_EQ(nl->appThingsNeedYou(11), QString::fromUtf8("11 dingen\nvragen je aandacht."));
}

TEST(Translations, Swedish)
{
    const auto sv = lookupAppLocalizations(Locale("sv"));
    EXPECT_EQ(sv->localeCode(), "sv");
    EXPECT_EQ(sv->homeSettings(), QString::fromUtf8("Inställningar"));
    EXPECT_EQ(sv->createDraftDeleteMessage(QString::fromUtf8("Rapport")),
              QString::fromUtf8("Ta bort ”Rapport”? Det går inte att ångra."));
    EXPECT_EQ(sv->uiFilesAdded(1), QString::fromUtf8("1 fil har lagts till"));
    EXPECT_EQ(sv->uiFilesAdded(2), QString::fromUtf8("2 filer har lagts till"));
    EXPECT_EQ(sv->uiFilesAdded(5), QString::fromUtf8("5 filer har lagts till"));
    EXPECT_EQ(sv->uiFilesAdded(11), QString::fromUtf8("11 filer har lagts till"));
    // Swedish sets the percent sign off with a space.
    EXPECT_EQ(sv->updateDownloadingPercent(40), QString::fromUtf8("Laddar ned uppdateringen… 40 %"));
}

}  // namespace
}  // namespace orvel
