/*
 * Checks how warning codes reported by a conversion turn into sentences for the user. Expected
 * texts are built from the same localizations object that is passed in, so the test holds in
 * whichever language is current.
 */
#include "services/pdf/conversion_warnings.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using W = sheaf::PdfConversionWarning;

TEST(ConversionWarningsTest, SentencesForTheReportedCodes)
{
    const auto l10n = currentL10n();
    EXPECT_TRUE(conversionWarningMessages({}, *l10n).isEmpty());
    // An unknown code is dropped silently instead of being shown raw.
    EXPECT_TRUE(conversionWarningMessages({W{"made_up", "x"}}, *l10n).isEmpty());

    QList<W> fonts;
    for (int i = 0; i < 5; ++i) {
        fonts.append(W{"font_substituted", QStringLiteral("F%1 -> Liberation").arg(i)});
    }
    // Three substitutions are named and the rest counted: of five, F0 to F2 appear and 5 - 3 = 2
    // goes into the "more" text.
    EXPECT_EQ(conversionWarningMessages(fonts, *l10n),
              QStringList{l10n->convWarnFonts(QString::fromUtf8("F0 \u2192 Liberation, F1 \u2192 Liberation, "
                                                                "F2 \u2192 Liberation, ")
                                              + l10n->convWarnMore(2))});

    // Repeats collapse into one sentence, and a missing font without a name adds none. The flow
    // warning comes first here but last in the result, so the order does not follow the input.
    const QList<W> mixed = {W{"flow_fallback", "412"},    W{"font_not_found", "Thai"}, W{"chart_not_drawn", ""},
                            W{"font_not_found", "Thai"},  W{"font_not_found", ""},     W{"chart_not_drawn", "b"},
                            W{"no_text_layer", ""},       W{"form_fonts_kept", ""},    W{"form_fonts_kept", ""},
                            W{"private_data_dropped", ""}};
    EXPECT_EQ(conversionWarningMessages(mixed, *l10n),
              (QStringList{l10n->convWarnFontMissing("Thai"), l10n->convWarnChart(), l10n->convWarnNoText(),
                           l10n->convWarnFormFonts(), l10n->convWarnPrivateData(), l10n->convWarnFlow("412")}));
    // The comparison above calls the same function on both sides, so it would not notice a
    // sentence that lost its number.
    EXPECT_TRUE(l10n->convWarnFlow("412").contains(QLatin1String("412")));
}

} // namespace
} // namespace orvel
