#pragma once
// The photo sizes the passport photo maker works to: the 36 built-in presets
// (30 country documents, five generic sizes and the "Custom size" entry),
// custom sizes, the preset a country starts with, and the labels and search
// rule the screens show. Presets are immutable values; the built-in list is
// made once and lives for the process, so a built-in compares equal only to
// itself (names are unique, and no custom preset can carry a built-in name).
//
// Every text comes from a catalogue: the overloads without one read the
// catalogue on screen (currentL10n), so labels follow a change of language.
// Safe to read from any thread.
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

enum class PassportKind { passport, visa, id, generic };

// The value's own name ("passport", "visa", "id", "generic").
QString toString(PassportKind kind);
QString passportKindLabel(PassportKind kind, const AppLocalizations& l10n);
QString passportKindLabel(PassportKind kind);

enum class PassportBackground { white, offWhite, lightGrey, lightBlue, cream, original };

// Every background in declaration order.
const QList<PassportBackground>& passportBackgrounds();
QString toString(PassportBackground background);
std::optional<PassportBackground> passportBackgroundFromString(const QString& name);
// The fill as 0xRRGGBB; none for original (the photo keeps its own).
std::optional<quint32> passportBackgroundRgb(PassportBackground background);
QString passportBackgroundLabel(PassportBackground background, const AppLocalizations& l10n);
QString passportBackgroundLabel(PassportBackground background);

// What an online upload asks for.
struct DigitalUpload {
    int widthPx = 0;
    int heightPx = 0;
    // The file may hold at most this many KB (1 KB = 1,024 bytes).
    std::optional<int> maxKb;
    QString noteText;

    // "600 × 600 px, up to 240 KB"; the catalogue's texts are written for the
    // 600 px wide uploads every preset has.
    QString label(const AppLocalizations& l10n) const;
    QString label() const;
    QString note(const AppLocalizations& l10n) const;
    QString note() const;

    bool operator==(const DigitalUpload&) const = default;
};

struct PassportPreset {
    static constexpr double defaultTopGap = 0.09;
    static constexpr int printDpi = 300;
    // Custom presets are named "Custom W × H mm" and never looked up by name.
    static constexpr const char* customPrefix = "Custom ";
    static constexpr const char* customSizeName = "Custom size";

    QString name;
    PassportKind kind = PassportKind::generic;
    double widthMm = 0;
    double heightMm = 0;
    std::optional<double> headMinMm;
    std::optional<double> headMaxMm;
    PassportBackground background = PassportBackground::white;
    std::optional<DigitalUpload> digital;
    QString noteText;
    double topGap = defaultTopGap;

    bool operator==(const PassportPreset&) const = default;

    // The 36 built-in presets in their fixed order.
    static const QList<PassportPreset>& builtIn();
    // The "Custom size" entry of the list (the last one).
    static const PassportPreset& customSizeEntry();
    bool isCustomSizeEntry() const { return *this == customSizeEntry(); }
    // Made by custom(): a name that starts with "Custom " other than the entry's.
    bool isCustom() const;

    // The first built-in preset named exactly name; none for an empty name,
    // "Custom size" and custom names.
    static std::optional<PassportPreset> byName(const std::optional<QString>& name);
    // The preset a country (ISO 3166 alpha-2, any case) starts with; the
    // United States passport for no code or an unknown one.
    static PassportPreset initial(const std::optional<QString>& countryCode);
    // A generic preset of the given size in millimetres (no head limits, white).
    static PassportPreset custom(double widthMm, double heightMm);

    // The allowed chin-to-crown height, with 0.7 and 0.8 of the height where
    // the preset gives none.
    double headMin() const;
    double headMax() const;
    double headMinFraction() const;
    double headMaxFraction() const;
    // The middle of the allowed head height, in mm and as a share of the height.
    double headTarget() const;
    double headTargetFraction() const;
    // The printed size at 300 dpi (halves away from zero).
    int printWidthPx() const;
    int printHeightPx() const;

    QString sizeLabel() const;
    QString headLabel() const;
    QString displayName(const AppLocalizations& l10n) const;
    QString displayName() const;
    QString note(const AppLocalizations& l10n) const;
    QString note() const;
    // Kind · size [· head range]: the picker's subtitle.
    QString summary(const AppLocalizations& l10n) const;
    QString summary() const;

    // Whether a chosen background meets what the document asks for: the same
    // colour, or both in the neutral group white, off-white and light grey.
    bool acceptsBackground(PassportBackground chosen) const;
    // Whether every blank-separated piece of query occurs in the preset's
    // names, kind and size (case-insensitive); a blank query matches all.
    bool matches(const QString& query, const AppLocalizations& l10n) const;
    bool matches(const QString& query) const;
};

// A length in mm as the labels write it: no decimals when whole, else one ("35", "50.8").
QString passportMillimetres(double mm);

} // namespace orvel
