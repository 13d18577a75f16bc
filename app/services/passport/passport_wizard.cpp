/*
 * Turns steps, country codes and preset names into the strings the passport wizard uses, and
 * removes its temporary copies. A preset name goes through passportSlug first, and the result then
 * goes into one of the two file names, which insert it unchanged.
 */
#include "services/passport/passport_wizard.h"

#include "services/io/file_write.h"

namespace orvel {

QString toString(PassportStep step)
{
    switch (step) {
    case PassportStep::capture: return QStringLiteral("capture");
    case PassportStep::crop: return QStringLiteral("crop");
    case PassportStep::background: return QStringLiteral("background");
    case PassportStep::save: return QStringLiteral("save");
    }
    return QStringLiteral("capture");
}

std::optional<QString> passportCountryOf(const std::optional<QString>& countryCode)
{
    if (!countryCode) {
        return std::nullopt;
    }
    static const std::pair<const char*, const char*> retired[] = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    for (const auto& [from, to] : retired) {
        // The match is exact and case-sensitive: "BU" becomes "MM", while "bu" passes through
        // unchanged.
        if (*countryCode == QLatin1String(from)) {
            return QString::fromLatin1(to);
        }
    }
    return countryCode;
}

QString passportSlug(const QString& presetName)
{
    QString slug;
    // A dash is owed here and written only before the next kept character, so runs collapse and
    // none ends the slug. A name with no kept character gives an empty slug.
    bool pendingDash = false;
    for (const QChar c : presetName.toLower()) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!kept) {
            pendingDash = true;
            continue;
        }
        if (pendingDash && !slug.isEmpty()) {
            slug += QLatin1Char('-');
        }
        pendingDash = false;
        slug += c;
    }
    return slug;
}

QString passportPhotoName(const QString& slug, int widthPx, int heightPx)
{
    // Chained arg calls also replace markers inside inserted text, so slug must contain no "%2";
    // passportSlug never yields a percent sign.
    return QStringLiteral("passport-%1-%2x%3px.jpg").arg(slug).arg(widthPx).arg(heightPx);
}

QString passportDigitalName(const QString& slug, int widthPx, int heightPx)
{
    return QStringLiteral("passport-%1-digital-%2x%3px.jpg").arg(slug).arg(widthPx).arg(heightPx);
}

void deletePassportCopies(const QString& first, const std::optional<QString>& second)
{
    deleteQuietlyNow(first);
    if (second && *second != first) {
        deleteQuietlyNow(*second);
    }
}

} // namespace orvel
