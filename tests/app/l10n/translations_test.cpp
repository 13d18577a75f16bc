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

TEST(Translations, Polish)
{
    const auto pl = lookupAppLocalizations(Locale("pl"));
    EXPECT_EQ(pl->localeCode(), "pl");
    EXPECT_EQ(pl->homeSettings(), QString::fromUtf8("Ustawienia"));
    EXPECT_EQ(pl->createDraftDeleteMessage(QString::fromUtf8("Raport")),
              QString::fromUtf8("Usunąć „Raport”? Tego nie można cofnąć."));
    // one, few (2..4, 22..24), many (5..21, 25..31, and 12..14)
    EXPECT_EQ(pl->createDraftBlocks(1), QString::fromUtf8("1 blok"));
    EXPECT_EQ(pl->createDraftBlocks(2), QString::fromUtf8("2 bloki"));
    EXPECT_EQ(pl->createDraftBlocks(5), QString::fromUtf8("5 bloków"));
    EXPECT_EQ(pl->createDraftBlocks(11), QString::fromUtf8("11 bloków"));
    EXPECT_EQ(pl->createDraftBlocks(12), QString::fromUtf8("12 bloków"));
    EXPECT_EQ(pl->createDraftBlocks(22), QString::fromUtf8("22 bloki"));
    // Both halves choose their forms on their own counts.
    EXPECT_EQ(pl->pdfCompareWords(5, 22), QString::fromUtf8("Dodano 5 słów · usunięto 22 słowa"));
}

TEST(Translations, Romanian)
{
    const auto ro = lookupAppLocalizations(Locale("ro"));
    EXPECT_EQ(ro->localeCode(), "ro");
    EXPECT_EQ(ro->homeSettings(), QString::fromUtf8("Setări"));
    EXPECT_EQ(ro->createDraftDeleteMessage(QString::fromUtf8("Raport")),
              QString::fromUtf8("Ștergi „Raport”? Acțiunea nu poate fi anulată."));
    // one, few (2..19, and 101..119), other with "de" (20..100, 120, ...)
    EXPECT_EQ(ro->createDraftBlocks(1), QString::fromUtf8("1 bloc"));
    EXPECT_EQ(ro->createDraftBlocks(2), QString::fromUtf8("2 blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(5), QString::fromUtf8("5 blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(11), QString::fromUtf8("11 blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(20), QString::fromUtf8("20 de blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(101), QString::fromUtf8("101 blocuri"));
    // A plain method in English, a plural in Romanian only.
    EXPECT_EQ(ro->pdfQuickExportConfirmTitle(19), QString::fromUtf8("Exporți 19 pagini?"));
    EXPECT_EQ(ro->pdfQuickExportConfirmTitle(60), QString::fromUtf8("Exporți 60 de pagini?"));
}

}  // namespace
}  // namespace orvel
