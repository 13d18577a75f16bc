/*
 * Holds the built-in passport and visa photo sizes and derives head ranges, pixel sizes, labels
 * and search text from them. Presets are built once, with English names and notes that double as
 * keys: byName finds a preset by its name, and the label methods look the same text up to get the
 * translation. Changing such a text therefore means changing it in each table that uses it.
 * Methods without an AppLocalizations argument pass the current one to their overload. Sizes made
 * by custom carry a prefixed name and stay outside the built-in list.
 */
#include "services/passport/passport_preset.h"

#include "core/current_l10n.h"
#include "core/enum_names.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace orvel {

namespace {

// matches also searches these words, so the English kind finds a preset in whatever language is
// shown.
constexpr auto passportKindNames = enumNames<PassportKind>({
    {PassportKind::passport, "passport"},
    {PassportKind::visa, "visa"},
    {PassportKind::id, "id"},
    {PassportKind::generic, "generic"},
});

// Read in both directions, by toString and passportBackgroundFromString. Changing a string would
// stop names written earlier from being recognised.
constexpr auto passportBackgroundNames = enumNames<PassportBackground>({
    {PassportBackground::white, "white"},
    {PassportBackground::offWhite, "offWhite"},
    {PassportBackground::lightGrey, "lightGrey"},
    {PassportBackground::lightBlue, "lightBlue"},
    {PassportBackground::cream, "cream"},
    {PassportBackground::original, "original"},
});

// A function, so that the preset's note and its key in localPassportNote are the same text by
// construction. The UK note below works the same way.
QString usDigitalNote()
{
    return QStringLiteral("Online uploads accept 600 × 600 up to 1200 × 1200 px.");
}

QString ukDigitalNote()
{
    return QStringLiteral("Online applications need at least 600 × 750 px.");
}

// A whole number of millimetres as custom names write it (halves away from zero).
QString customNameMillimetres(double mm)
{
    // Gives 36 for 35.5 and 51 for 50.8, with no decimals.
    return QString::number(std::round(mm), 'f', 0);
}

// Names are read as UTF-8 because some contain the × sign. Leaving headMin and headMax empty makes
// the preset use the shares of its height set in headMin() and headMax().
PassportPreset passportPresetOf(const char* name, PassportKind kind, double w, double h, std::optional<double> headMin,
    std::optional<double> headMax, PassportBackground background, const QString& note,
    std::optional<DigitalUpload> digital = std::nullopt)
{
    PassportPreset preset;
    preset.name = QString::fromUtf8(name);
    preset.kind = kind;
    preset.widthMm = w;
    preset.heightMm = h;
    preset.headMinMm = headMin;
    preset.headMaxMm = headMax;
    preset.background = background;
    preset.digital = std::move(digital);
    preset.noteText = note;
    return preset;
}

QList<PassportPreset> makeBuiltInPresets()
{
    using K = PassportKind;
    using B = PassportBackground;
    // Stands for a head range that the preset does not state.
    const std::optional<double> none;
    const QString plainWhite = QStringLiteral("Plain white background.");
    const QString eu = QStringLiteral("Common biometric format; individual countries can vary.");
    // 600 × 600 px and at most 240 KB; the UK upload below has no size limit.
    const DigitalUpload us{600, 600, 240, usDigitalNote()};
    const DigitalUpload uk{600, 750, std::nullopt, ukDigitalNote()};
    // The custom size entry must stay last, because customSizeEntry takes the end of the list.
    // Each name has to be unique, since byName returns the first match, and names used by
    // countryPresets and localPresetName must be changed there as well.
    return {
        passportPresetOf("Afghanistan passport", K::passport, 35, 45, none, none, B::white, plainWhite),
        passportPresetOf("Australia passport", K::passport, 35, 45, 32, 36, B::white,
            QStringLiteral("White or light grey background, neutral expression.")),
        passportPresetOf("Brazil passport", K::passport, 50, 70, none, none, B::white, plainWhite),
        passportPresetOf(
            "Canada passport", K::passport, 50, 70, 31, 36, B::white, QStringLiteral("White or light background.")),
        passportPresetOf("China passport", K::passport, 33, 48, 28, 33, B::white, plainWhite),
        passportPresetOf("China visa", K::visa, 33, 48, 28, 33, B::white, plainWhite),
        passportPresetOf("EU / Schengen visa", K::visa, 35, 45, 32, 36, B::lightGrey,
            QStringLiteral("Light grey, light blue or white. Common biometric format; individual countries can vary.")),
        passportPresetOf("France passport", K::passport, 35, 45, 32, 36, B::lightGrey, eu),
        passportPresetOf("Germany passport", K::passport, 35, 45, 32, 36, B::lightGrey, eu),
        passportPresetOf("India passport", K::passport, 35, 45, none, none, B::white, plainWhite),
        passportPresetOf("India visa", K::visa, 50.8, 50.8, none, none, B::white, plainWhite),
        passportPresetOf("Iran passport", K::passport, 30, 40, none, none, B::white, plainWhite),
        passportPresetOf("Ireland passport", K::passport, 35, 45, 32, 36, B::lightGrey, eu),
        passportPresetOf("Italy passport", K::passport, 35, 45, 32, 36, B::lightGrey, eu),
        passportPresetOf("Japan passport", K::passport, 35, 45, 32, 36, B::white,
            QStringLiteral("Plain white or light background.")),
        passportPresetOf("Malaysia passport", K::passport, 35, 50, none, none, B::white, plainWhite),
        passportPresetOf("Netherlands passport", K::passport, 35, 45, 32, 36, B::lightGrey, eu),
        passportPresetOf("New Zealand passport", K::passport, 35, 45, none, none, B::white,
            QStringLiteral("Print size. Online applications use digital photos.")),
        passportPresetOf("Nigeria passport", K::passport, 35, 45, none, none, B::white, plainWhite),
        passportPresetOf("Pakistan passport", K::passport, 35, 45, none, none, B::white, plainWhite),
        passportPresetOf("Philippines passport", K::passport, 35, 45, none, none, B::white, plainWhite),
        passportPresetOf(
            "Russia visa", K::visa, 35, 45, none, none, B::white, QStringLiteral("Plain light background.")),
        passportPresetOf("Saudi Arabia visa", K::visa, 40, 60, none, none, B::white, plainWhite),
        passportPresetOf("South Korea passport", K::passport, 35, 45, 32, 36, B::white, plainWhite),
        passportPresetOf("Spain passport", K::passport, 26, 32, none, none, B::white, plainWhite),
        passportPresetOf("Turkey passport / ID", K::passport, 50, 60, none, none, B::white, plainWhite),
        passportPresetOf("UAE visa", K::visa, 43, 55, none, none, B::white, plainWhite),
        passportPresetOf("United Kingdom passport", K::passport, 35, 45, 29, 34, B::lightGrey,
            QStringLiteral("Light grey or cream background."), uk),
        passportPresetOf("United States passport", K::passport, 50.8, 50.8, 25, 35, B::white, plainWhite, us),
        passportPresetOf("United States visa", K::visa, 50.8, 50.8, 25, 35, B::white, plainWhite, us),
        passportPresetOf(
            "35 × 45 mm", K::generic, 35, 45, none, none, B::white, QStringLiteral("The most common passport size.")),
        passportPresetOf("2 × 2 in", K::generic, 50.8, 50.8, none, none, B::white,
            QStringLiteral("Common in the Americas and for visas.")),
        passportPresetOf("40 × 50 mm", K::generic, 40, 50, none, none, B::white, QString()),
        passportPresetOf("50 × 50 mm", K::generic, 50, 50, none, none, B::white, QString()),
        passportPresetOf("33 × 48 mm", K::generic, 33, 48, none, none, B::white, QString()),
        passportPresetOf(
            PassportPreset::customSizeName, K::generic, 35, 45, none, none, B::white, QStringLiteral("Your own size.")),
    };
}

using NameText = QString (AppLocalizations::*)() const;

// The catalogue text of a built-in name; none for the generic sizes and
// every other name, which are shown as they stand.
std::optional<QString> localPresetName(const QString& name, const AppLocalizations& l10n)
{
    // The keys must equal the built-in names character for character; a name without a key is
    // shown in English. The table stores member pointers and not texts, so it can be built once
    // and still serve each language.
    static const QHash<QString, NameText> keys = {
        {QStringLiteral("Afghanistan passport"), &AppLocalizations::modelPresetAfghanistanPassport},
        {QStringLiteral("Australia passport"), &AppLocalizations::modelPresetAustraliaPassport},
        {QStringLiteral("Brazil passport"), &AppLocalizations::modelPresetBrazilPassport},
        {QStringLiteral("Canada passport"), &AppLocalizations::modelPresetCanadaPassport},
        {QStringLiteral("China passport"), &AppLocalizations::modelPresetChinaPassport},
        {QStringLiteral("China visa"), &AppLocalizations::modelPresetChinaVisa},
        {QStringLiteral("EU / Schengen visa"), &AppLocalizations::modelPresetEuSchengenVisa},
        {QStringLiteral("France passport"), &AppLocalizations::modelPresetFrancePassport},
        {QStringLiteral("Germany passport"), &AppLocalizations::modelPresetGermanyPassport},
        {QStringLiteral("India passport"), &AppLocalizations::modelPresetIndiaPassport},
        {QStringLiteral("India visa"), &AppLocalizations::modelPresetIndiaVisa},
        {QStringLiteral("Iran passport"), &AppLocalizations::modelPresetIranPassport},
        {QStringLiteral("Ireland passport"), &AppLocalizations::modelPresetIrelandPassport},
        {QStringLiteral("Italy passport"), &AppLocalizations::modelPresetItalyPassport},
        {QStringLiteral("Japan passport"), &AppLocalizations::modelPresetJapanPassport},
        {QStringLiteral("Malaysia passport"), &AppLocalizations::modelPresetMalaysiaPassport},
        {QStringLiteral("Netherlands passport"), &AppLocalizations::modelPresetNetherlandsPassport},
        {QStringLiteral("New Zealand passport"), &AppLocalizations::modelPresetNewZealandPassport},
        {QStringLiteral("Nigeria passport"), &AppLocalizations::modelPresetNigeriaPassport},
        {QStringLiteral("Pakistan passport"), &AppLocalizations::modelPresetPakistanPassport},
        {QStringLiteral("Philippines passport"), &AppLocalizations::modelPresetPhilippinesPassport},
        {QStringLiteral("Russia visa"), &AppLocalizations::modelPresetRussiaVisa},
        {QStringLiteral("Saudi Arabia visa"), &AppLocalizations::modelPresetSaudiArabiaVisa},
        {QStringLiteral("South Korea passport"), &AppLocalizations::modelPresetSouthKoreaPassport},
        {QStringLiteral("Spain passport"), &AppLocalizations::modelPresetSpainPassport},
        {QStringLiteral("Turkey passport / ID"), &AppLocalizations::modelPresetTurkeyPassportId},
        {QStringLiteral("UAE visa"), &AppLocalizations::modelPresetUaeVisa},
        {QStringLiteral("United Kingdom passport"), &AppLocalizations::modelPresetUnitedKingdomPassport},
        {QStringLiteral("United States passport"), &AppLocalizations::modelPresetUnitedStatesPassport},
        {QStringLiteral("United States visa"), &AppLocalizations::modelPresetUnitedStatesVisa},
        {QStringLiteral("Custom size"), &AppLocalizations::modelPresetCustomSize},
    };
    const auto found = keys.constFind(name);
    if (found == keys.cend()) {
        return std::nullopt;
    }
    // Calls the stored getter on the catalogue that was passed in, so the text follows its
    // language.
    return (l10n.*found.value())();
}

// A note in the catalogue's language; any other text stays as it is.
QString localPassportNote(const QString& text, const AppLocalizations& l10n)
{
    // Keyed by the whole English sentence. A note edited in makeBuiltInPresets but not here would
    // lose its translation without an error.
    static const QHash<QString, NameText> keys = {
        {QStringLiteral("Plain white background."), &AppLocalizations::modelPassportNotePlainWhite},
        {QStringLiteral("White or light grey background, neutral expression."),
            &AppLocalizations::modelPassportNoteWhiteOrGrey},
        {QStringLiteral("White or light background."), &AppLocalizations::modelPassportNoteWhiteOrLight},
        {QStringLiteral("Plain white or light background."), &AppLocalizations::modelPassportNotePlainWhiteOrLight},
        {QStringLiteral("Plain light background."), &AppLocalizations::modelPassportNotePlainLight},
        {QStringLiteral("Light grey, light blue or white. Common biometric format; individual countries can vary."),
            &AppLocalizations::modelPassportNoteEuVisa},
        {QStringLiteral("Common biometric format; individual countries can vary."),
            &AppLocalizations::modelPassportNoteEu},
        {QStringLiteral("Print size. Online applications use digital photos."),
            &AppLocalizations::modelPassportNotePrintSize},
        {QStringLiteral("Light grey or cream background."), &AppLocalizations::modelPassportNoteGreyOrCream},
        {QStringLiteral("Your own size."), &AppLocalizations::modelPassportNoteOwn},
        {QStringLiteral("The most common passport size."), &AppLocalizations::modelPassportNoteCommon},
        {QStringLiteral("Common in the Americas and for visas."), &AppLocalizations::modelPassportNoteAmericas},
        {ukDigitalNote(), &AppLocalizations::modelPassportNoteUkDigital},
        {usDigitalNote(), &AppLocalizations::modelPassportNoteUsDigital},
    };
    const auto found = keys.constFind(text);
    // An empty note has no key and comes back empty.
    return found == keys.cend() ? text : (l10n.*found.value())();
}

// Maps upper-case country codes to built-in preset names. A value must be a name that byName
// finds, otherwise initial falls back to its default.
const QHash<QString, QString>& countryPresets()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m = {
            {QStringLiteral("AF"), QStringLiteral("Afghanistan passport")},
            {QStringLiteral("AU"), QStringLiteral("Australia passport")},
            {QStringLiteral("BR"), QStringLiteral("Brazil passport")},
            {QStringLiteral("CA"), QStringLiteral("Canada passport")},
            {QStringLiteral("CN"), QStringLiteral("China passport")},
            {QStringLiteral("FR"), QStringLiteral("France passport")},
            {QStringLiteral("DE"), QStringLiteral("Germany passport")},
            {QStringLiteral("IN"), QStringLiteral("India passport")},
            {QStringLiteral("IR"), QStringLiteral("Iran passport")},
            {QStringLiteral("IE"), QStringLiteral("Ireland passport")},
            {QStringLiteral("IT"), QStringLiteral("Italy passport")},
            {QStringLiteral("JP"), QStringLiteral("Japan passport")},
            {QStringLiteral("MY"), QStringLiteral("Malaysia passport")},
            {QStringLiteral("NL"), QStringLiteral("Netherlands passport")},
            {QStringLiteral("NZ"), QStringLiteral("New Zealand passport")},
            {QStringLiteral("NG"), QStringLiteral("Nigeria passport")},
            {QStringLiteral("PK"), QStringLiteral("Pakistan passport")},
            {QStringLiteral("PH"), QStringLiteral("Philippines passport")},
            {QStringLiteral("KR"), QStringLiteral("South Korea passport")},
            {QStringLiteral("ES"), QStringLiteral("Spain passport")},
            {QStringLiteral("TR"), QStringLiteral("Turkey passport / ID")},
            {QStringLiteral("GB"), QStringLiteral("United Kingdom passport")},
            {QStringLiteral("US"), QStringLiteral("United States passport")},
        };
        // These countries share the generic size, as the list has no preset of their own. insert
        // replaces an existing key, so a country given its own entry above must be taken out of
        // this list.
        for (const char* code : {"AT", "BE", "CH", "CZ", "DK", "FI", "GR", "PL", "PT", "RO", "SE"}) {
            m.insert(QString::fromLatin1(code), QStringLiteral("35 × 45 mm"));
        }
        return m;
    }();
    return map;
}

// The colours that acceptsBackground treats as interchangeable. Light blue and cream are not among
// them and need an exact match.
bool isNeutralBackground(PassportBackground background)
{
    return background == PassportBackground::white || background == PassportBackground::offWhite
        || background == PassportBackground::lightGrey;
}

} // namespace

QString passportMillimetres(double mm)
{
    // One decimal, a tie going up, as the labels have always read; none
    // when that is a whole number (a measured 33.98 reads as 34 does).
    const double tenths = std::round(mm * 10.0) / 10.0;
    // Compares the rounded value, not mm: 33.98 becomes 34.0 and prints as 34, while 50.8 keeps
    // its decimal.
    if (tenths == std::floor(tenths)) {
        return QString::number(tenths, 'f', 0);
    }
    return QString::number(tenths, 'f', 1);
}

// The fixed English word, for code and search; passportKindLabel gives the translated one for
// display.
QString toString(PassportKind kind)
{
    return passportKindNames.toString(kind);
}

QString passportKindLabel(PassportKind kind, const AppLocalizations& l10n)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. generic leaves the switch for the return below, which also covers
    // a value outside the enum.
    switch (kind) {
    case PassportKind::passport:
        return l10n.modelPassportKindPassport();
    case PassportKind::visa:
        return l10n.modelPassportKindVisa();
    case PassportKind::id:
        return l10n.modelPassportKindId();
    case PassportKind::generic:
        break;
    }
    return l10n.modelPassportKindGeneric();
}

QString passportKindLabel(PassportKind kind)
{
    // Reads the catalogue at each call, so a label fetched after a language change is in the new
    // language.
    return passportKindLabel(kind, *currentL10n());
}

// The choices in a fixed order, with the unchanged background last. The list is built on the first
// call, and the reference stays valid afterwards. A new background must be added here too.
const QList<PassportBackground>& passportBackgrounds()
{
    static const QList<PassportBackground> all
        = {PassportBackground::white, PassportBackground::offWhite, PassportBackground::lightGrey,
            PassportBackground::lightBlue, PassportBackground::cream, PassportBackground::original};
    return all;
}

QString toString(PassportBackground background)
{
    return passportBackgroundNames.toString(background);
}

std::optional<PassportBackground> passportBackgroundFromString(const QString& name)
{
    return passportBackgroundNames.fromString(name);
}

// Red, green and blue as 0xRRGGBB with no alpha bits set: light grey is 227, 228, 230. original
// gives nothing, because no colour is painted behind the person.
std::optional<quint32> passportBackgroundRgb(PassportBackground background)
{
    switch (background) {
    case PassportBackground::white:
        return 0xFFFFFFu;
    case PassportBackground::offWhite:
        return 0xF4F1EAu;
    case PassportBackground::lightGrey:
        return 0xE3E4E6u;
    case PassportBackground::lightBlue:
        return 0xCFE0F1u;
    case PassportBackground::cream:
        return 0xF5EBD2u;
    case PassportBackground::original:
        break;
    }
    return std::nullopt;
}

// Built like passportKindLabel: original leaves the switch for the return at the end.
QString passportBackgroundLabel(PassportBackground background, const AppLocalizations& l10n)
{
    switch (background) {
    case PassportBackground::white:
        return l10n.modelPassportBgWhite();
    case PassportBackground::offWhite:
        return l10n.modelPassportBgOffWhite();
    case PassportBackground::lightGrey:
        return l10n.modelPassportBgLightGrey();
    case PassportBackground::lightBlue:
        return l10n.modelPassportBgLightBlue();
    case PassportBackground::cream:
        return l10n.modelPassportBgCream();
    case PassportBackground::original:
        break;
    }
    return l10n.modelPassportBgOriginal();
}

QString passportBackgroundLabel(PassportBackground background)
{
    return passportBackgroundLabel(background, *currentL10n());
}

// Only the height is shown, so the US upload reads as 600 and the UK one as 750. An upload with a
// byte limit uses a different text, but the limit's number is not passed to it.
QString DigitalUpload::label(const AppLocalizations& l10n) const
{
    return maxKb ? l10n.modelDigitalSizeMax(heightPx) : l10n.modelDigitalSize(heightPx);
}

QString DigitalUpload::label() const
{
    return label(*currentL10n());
}

QString DigitalUpload::note(const AppLocalizations& l10n) const
{
    // noteText is the English key and is not meant to be shown directly.
    return localPassportNote(noteText, l10n);
}

QString DigitalUpload::note() const
{
    return note(*currentL10n());
}

// Built on the first call and kept, so references into the list, such as the one from
// customSizeEntry, stay valid.
const QList<PassportPreset>& PassportPreset::builtIn()
{
    static const QList<PassportPreset> list = makeBuiltInPresets();
    return list;
}

// The entry that stands for a size of the user's own. It relies on makeBuiltInPresets putting it
// last.
const PassportPreset& PassportPreset::customSizeEntry()
{
    return builtIn().last();
}

// True for a size made by custom. The list's own custom size entry is ruled out by name, because
// it stands for the choice and not for a size already entered.
bool PassportPreset::isCustom() const
{
    return name.startsWith(QLatin1String(customPrefix)) && name != QLatin1String(customSizeName);
}

// Compares exactly, including case. A name starting with customPrefix is refused before the
// search, so a name made by custom does not turn back into a preset; it holds only rounded sizes.
std::optional<PassportPreset> PassportPreset::byName(const std::optional<QString>& name)
{
    if (!name || name->isEmpty() || name->startsWith(QLatin1String(customPrefix))) {
        return std::nullopt;
    }
    for (const PassportPreset& preset : builtIn()) {
        if (preset.name == *name) {
            return preset;
        }
    }
    return std::nullopt;
}

// Picks the starting preset for a country. A missing or unlisted code gets the United States
// passport.
PassportPreset PassportPreset::initial(const std::optional<QString>& countryCode)
{
    std::optional<PassportPreset> found;
    if (countryCode) {
        // Upper-casing lets "de" find the Germany passport and "se" the 35 × 45 mm size.
        const auto mapped = countryPresets().constFind(countryCode->toUpper());
        if (mapped != countryPresets().cend()) {
            found = byName(mapped.value());
        }
    }
    // The default is dereferenced without a test, so a built-in preset must keep exactly this
    // name.
    return found ? *found : *byName(QStringLiteral("United States passport"));
}

// The name rounds to whole millimetres while the fields keep the exact size: 35.4 by 45.5 is named
// 35 × 46 mm after the prefix. Two close sizes can thus share a name. The height must be above
// zero, since the head fractions divide by it, and nothing here checks that.
PassportPreset PassportPreset::custom(double widthMm, double heightMm)
{
    PassportPreset preset;
    preset.name = QLatin1String(customPrefix) + customNameMillimetres(widthMm) + QStringLiteral(" × ")
        + customNameMillimetres(heightMm) + QStringLiteral(" mm");
    preset.kind = PassportKind::generic;
    preset.widthMm = widthMm;
    preset.heightMm = heightMm;
    preset.background = PassportBackground::white;
    // Must match the key in localPassportNote to be translated.
    preset.noteText = QStringLiteral("Your own size.");
    return preset;
}

// Without a stated minimum the head takes at least 70 % of the photo's height: 31.5 mm of 45. Each
// bound falls back on its own, so a preset may state just one.
double PassportPreset::headMin() const
{
    return headMinMm.value_or(heightMm * 0.7);
}

// Without a stated maximum this is 80 % of the height, 36 mm of 45.
double PassportPreset::headMax() const
{
    return headMaxMm.value_or(heightMm * 0.8);
}

// As a share of the photo's height, the form in which PassportGuide passes it to the engine: 32 mm
// of 45 is about 0.711.
double PassportPreset::headMinFraction() const
{
    return headMin() / heightMm;
}

double PassportPreset::headMaxFraction() const
{
    return headMax() / heightMm;
}

// The middle of the allowed range, which leaves equal room on both sides: 34 mm for 32 to 36.
double PassportPreset::headTarget() const
{
    return (headMin() + headMax()) / 2;
}

// For 34 mm of 45 this is about 0.756, the head share the automatic framing aims for.
double PassportPreset::headTargetFraction() const
{
    return headTarget() / heightMm;
}

// Millimetres become inches and then pixels, rounded to the nearest. 50.8 mm is 2 inches, so it
// gives twice printDpi.
int PassportPreset::printWidthPx() const
{
    return int(std::round(widthMm / 25.4 * printDpi));
}

int PassportPreset::printHeightPx() const
{
    return int(std::round(heightMm / 25.4 * printDpi));
}

QString PassportPreset::sizeLabel() const
{
    // Sizes within 0.1 mm of 50.8 on both sides read in inches, so a custom 50.75 × 50.8 does too.
    // The margin also avoids comparing doubles for equality.
    if (std::abs(widthMm - 50.8) < 0.1 && std::abs(heightMm - 50.8) < 0.1) {
        return QStringLiteral("2 × 2 in");
    }
    return passportMillimetres(widthMm) + QStringLiteral(" × ") + passportMillimetres(heightMm) + QStringLiteral(" mm");
}

// Uses the methods and not the fields, so there is a label even without a stated range: 31.5–36 mm
// for a height of 45.
QString PassportPreset::headLabel() const
{
    return passportMillimetres(headMin()) + QStringLiteral("–") + passportMillimetres(headMax())
        + QStringLiteral(" mm");
}

QString PassportPreset::displayName(const AppLocalizations& l10n) const
{
    // A custom size is shown from its fields with up to one decimal, not from its rounded name:
    // 35.4 stays 35.4 here although the name says 35.
    if (isCustom()) {
        return l10n.modelPresetCustom(passportMillimetres(widthMm), passportMillimetres(heightMm));
    }
    // Generic sizes such as 40 × 50 mm have no key and are shown by their stored name.
    return localPresetName(name, l10n).value_or(name);
}

QString PassportPreset::displayName() const
{
    return displayName(*currentL10n());
}

QString PassportPreset::note(const AppLocalizations& l10n) const
{
    return localPassportNote(noteText, l10n);
}

QString PassportPreset::note() const
{
    return note(*currentL10n());
}

// Joins the kind, the size and, where stated, the head range with dots into one line.
QString PassportPreset::summary(const AppLocalizations& l10n) const
{
    // The size is joined here, not by the catalogue: isolated, it keeps its
    // own order among right-to-left words.
    QStringList parts{passportKindLabel(kind, l10n), l10n::isolateIn(l10n.localeCode(), sizeLabel())};
    // Tests the fields, not headMin() and headMax(), so that the assumed 70 to 80 % is not shown
    // as if the preset required it.
    if (headMinMm && headMaxMm) {
        parts << l10n.modelPassportHead(headLabel());
    }
    return parts.join(QStringLiteral(" · "));
}

QString PassportPreset::summary() const
{
    return summary(*currentL10n());
}

// Tells whether a chosen background suits the preset; finalChecks reports otherColour when it does
// not. A preset asking for white also takes off-white and light grey, but not light blue. A preset
// whose background is original takes any choice.
bool PassportPreset::acceptsBackground(PassportBackground chosen) const
{
    return background == PassportBackground::original || chosen == background
        || (isNeutralBackground(chosen) && isNeutralBackground(background));
}

// Each word of the query must occur somewhere in the preset's text, in any order and also inside a
// word: "king pass" finds the United Kingdom passport, and "visa china" the China visa but not the
// China passport.
bool PassportPreset::matches(const QString& query, const AppLocalizations& l10n) const
{
    const QString wanted = query.trimmed().toLower();
    // An empty or blank query matches each preset, so an unfiltered list shows them all.
    if (wanted.isEmpty()) {
        return true;
    }
    // Holds both the English and the translated name, so either finds the preset. toString(kind)
    // is not lowered, so its table must stay in lower case. The spaces keep a word from matching
    // across the end of one part and the start of the next.
    const QString haystack = name.toLower() + u' ' + displayName(l10n).toLower() + u' '
        + passportKindLabel(kind, l10n).toLower() + u' ' + toString(kind) + u' ' + sizeLabel().toLower();
    // Static, so the pattern is compiled once and not for each preset and keystroke.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList pieces = wanted.split(blanks, Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (!haystack.contains(piece)) {
            return false;
        }
    }
    return true;
}

bool PassportPreset::matches(const QString& query) const
{
    return matches(query, *currentL10n());
}

} // namespace orvel
