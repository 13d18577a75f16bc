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

}  // namespace
}  // namespace orvel
