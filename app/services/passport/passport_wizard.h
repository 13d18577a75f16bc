#pragma once
// What the passport wizard computes without a screen: its steps, the country
// its first preset is chosen for, the names of the files it exports, and the
// quiet deletion of its temporary copies. Plain functions, any thread.
#include <QString>

#include <optional>

namespace orvel {

// The wizard's four steps in order; a later step compares higher.
enum class PassportStep { capture, crop, background, save };
QString toString(PassportStep step);
inline bool isAfter(PassportStep a, PassportStep b)
{
    return int(a) > int(b);
}

// A locale's country code with the retired codes mapped to their successors
// (BU→MM, DD→DE, FX→FR, TP→TL, YD→YE, ZR→CD); others pass unchanged.
std::optional<QString> passportCountryOf(const std::optional<QString>& countryCode);

// The preset's name in lower case, each run of characters other than a-z
// and 0-9 one "-", none at the ends: "EU / Schengen visa" → "eu-schengen-visa".
QString passportSlug(const QString& presetName);
// "passport-" + slug + "-" + W + "x" + H + "px.jpg".
QString passportPhotoName(const QString& slug, int widthPx, int heightPx);
// "passport-" + slug + "-digital-" + W + "x" + H + "px.jpg".
QString passportDigitalName(const QString& slug, int widthPx, int heightPx);

// Deletes first quietly, then second unless it is none or the same path.
void deletePassportCopies(const QString& first, const std::optional<QString>& second);

} // namespace orvel
