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

TEST(Translations, Urdu)
{
    const auto ur = lookupAppLocalizations(Locale("ur"));
    EXPECT_EQ(ur->localeCode(), "ur");
    EXPECT_EQ(ur->homeSettings(), QString::fromUtf8("ترتیبات"));
    EXPECT_EQ(ur->createDraftDeleteMessage(QString::fromUtf8("رپورٹ")),
              QString::fromUtf8("“رپورٹ” حذف کریں؟ یہ واپس نہیں ہو سکتا۔"));
    // Urdu keeps ASCII digits in its one form too; the verb agrees with the count.
    EXPECT_EQ(ur->uiFilesAdded(1), QString::fromUtf8("1 فائل شامل کی گئی"));
    EXPECT_EQ(ur->uiFilesAdded(2), QString::fromUtf8("2 فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->uiFilesAdded(5), QString::fromUtf8("5 فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->uiFilesAdded(11), QString::fromUtf8("11 فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->homeCmdRowSemantics("PDF", QString::fromUtf8("ہر دستاویز")), QString::fromUtf8("PDF، ہر دستاویز"));
    EXPECT_EQ(ur->pdfRotateSummarySome(3, 10, 90),
              QString::fromUtf8("10 صفحات میں سے 3 کو گھڑی کی سمت 90° گھمایا گیا۔"));
}

TEST(Translations, Pashto)
{
    const auto ps = lookupAppLocalizations(Locale("ps"));
    EXPECT_EQ(ps->localeCode(), "ps");
    EXPECT_EQ(ps->homeSettings(), QString::fromUtf8("تنظیمات"));
    EXPECT_EQ(ps->imgPresetNoMatch(QString::fromUtf8("ویزه")), QString::fromUtf8("له «ویزه» سره هېڅ سمون نه لري."));
    // The one form writes its fixed digit in Extended Arabic-Indic script; a
    // count is inserted as ASCII digits.
    EXPECT_EQ(ps->uiFilesAdded(1), QString::fromUtf8("۱ فایل زیات شو"));
    EXPECT_EQ(ps->uiFilesAdded(2), QString::fromUtf8("2 فایلونه زیات شول"));
    EXPECT_EQ(ps->uiFilesAdded(5), QString::fromUtf8("5 فایلونه زیات شول"));
    EXPECT_EQ(ps->uiFilesAdded(11), QString::fromUtf8("11 فایلونه زیات شول"));
    // The page count comes before the page.
    EXPECT_EQ(ps->tourPageLabel(1, 8), QString::fromUtf8("8 پاڼو کې 1 پاڼه"));
    EXPECT_EQ(ps->updateDownloadingPercent(40), QString::fromUtf8("تازه نسخه ښکته کېږي… 40٪"));
}

}  // namespace
}  // namespace orvel
