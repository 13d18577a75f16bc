/*
 * Turns the engine's coded warnings into localized sentences. Every code is looked up through one
 * filter, so the messages come out in a fixed order (substituted fonts, missing fonts, single
 * notices, flow fallback) whatever the order of the input. The font and flow sentences carry the
 * warnings' details; for the single notices only the presence of the code counts.
 */
#include "services/pdf/conversion_warnings.h"

#include "l10n/app_localizations.h"

namespace orvel {

namespace {

// Keeps input order, duplicates and empty details, so an empty result means that the code did not
// occur at all.
QStringList detailsOf(const QList<sheaf::PdfConversionWarning>& warnings, const QString& code)
{
    QStringList out;
    for (const auto& warning : warnings) {
        if (warning.code == code) {
            out.append(warning.detail);
        }
    }
    return out;
}

} // namespace

QStringList conversionWarningMessages(const QList<sheaf::PdfConversionWarning>& warnings,
                                      const AppLocalizations& l10n)
{
    QStringList out;
    QStringList fonts = detailsOf(warnings, QStringLiteral("font_substituted"));
    for (QString& font : fonts) {
        // The 4 below is the length of " -> "; a detail without that separator stays as it is.
        const qsizetype arrow = font.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            font.replace(arrow, 4, QString::fromUtf8(" \u2192 "));
        }
    }
    if (!fonts.isEmpty()) {
        QString list = fonts.mid(0, 3).join(QStringLiteral(", "));
        // Five substitutions give three names and convWarnMore(2).
        if (fonts.size() > 3) {
            list += QStringLiteral(", ") + l10n.convWarnMore(int(fonts.size() - 3));
        }
        out.append(l10n.convWarnFonts(list));
    }
    QStringList missing;
    for (const QString& detail : detailsOf(warnings, QStringLiteral("font_not_found"))) {
        // A font is named once however often it was reported; if all details are empty, no
        // sentence is added.
        if (!detail.isEmpty() && !missing.contains(detail)) {
            missing.append(detail);
        }
    }
    if (!missing.isEmpty()) {
        out.append(l10n.convWarnFontMissing(missing.join(QStringLiteral(", "))));
    }
    const std::pair<const char*, QString> once[] = {
        {"chart_not_drawn", l10n.convWarnChart()},        {"shape_not_drawn", l10n.convWarnShape()},
        {"field_not_supported", l10n.convWarnField()},    {"formulas_not_cached", l10n.convWarnFormulas()},
        {"rotated_text_dropped", l10n.convWarnRotated()}, {"no_text_layer", l10n.convWarnNoText()},
        {"form_fonts_kept", l10n.convWarnFormFonts()},    {"private_data_dropped", l10n.convWarnPrivateData()},
    };
    for (const auto& [code, text] : once) {
        // Tests the list, not the details: a warning with an empty detail still counts, and
        // repeats give one sentence.
        if (!detailsOf(warnings, QLatin1String(code)).isEmpty()) {
            out.append(text);
        }
    }
    const QStringList flow = detailsOf(warnings, QStringLiteral("flow_fallback"));
    if (!flow.isEmpty()) {
        // Later fallbacks are dropped; the sentence has room for one detail.
        out.append(l10n.convWarnFlow(flow.first()));
    }
    return out;
}

} // namespace orvel
