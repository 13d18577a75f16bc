// The passport presets: the built-in table, the measures and labels derived
// from it, country defaults, custom sizes, background rules and search, in
// English and in another language.
#include "services/passport/passport_preset.h"

#include "support/catalogue_in.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Compares the presets with values written out by hand, from the raw table to the labels, lookups
// and searches built on it. Texts are checked through a catalogue for a language, English for
// exact wording and German or Arabic for what changes with the language. This helper finds an
// entry by its exact English name, including the entry for a custom size, which
// PassportPreset::byName refuses. It returns a reference into the built-in list.
const PassportPreset& builtInNamed(const char* name)
{
    for (const PassportPreset& preset : PassportPreset::builtIn()) {
        if (preset.name == QString::fromUtf8(name)) {
            return preset;
        }
    }
    // Records the failure without ending the test, so the function still has to return a valid
    // entry.
    ADD_FAILURE() << "no preset " << name;
    return PassportPreset::builtIn().first();
}

TEST(PassportPresetTest, TheBuiltInTableInItsOrder)
{
    // One expected line of the table. The print size is written out in pixels instead of being
    // calculated, so that a change in the conversion shows up.
    struct Row {
        const char* name;
        PassportKind kind;
        double w, h;
        double headMin, headMax; // 0: none
        PassportBackground background;
        int printW, printH;
    };
    using K = PassportKind;
    using B = PassportBackground;
    // The order matters: the checks below use places in this list, and a new entry in the middle
    // would move them. Print pixels are at 300 dpi, rounded to the nearest: 35 mm is 35 / 25.4 *
    // 300 = 413.4, so 413, and 60 mm is 708.7, so 709.
    const Row rows[] = {
        {"Afghanistan passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"Australia passport", K::passport, 35, 45, 32, 36, B::white, 413, 531},
        {"Brazil passport", K::passport, 50, 70, 0, 0, B::white, 591, 827},
        {"Canada passport", K::passport, 50, 70, 31, 36, B::white, 591, 827},
        {"China passport", K::passport, 33, 48, 28, 33, B::white, 390, 567},
        {"China visa", K::visa, 33, 48, 28, 33, B::white, 390, 567},
        {"EU / Schengen visa", K::visa, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"France passport", K::passport, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"Germany passport", K::passport, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"India passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"India visa", K::visa, 50.8, 50.8, 0, 0, B::white, 600, 600},
        {"Iran passport", K::passport, 30, 40, 0, 0, B::white, 354, 472},
        {"Ireland passport", K::passport, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"Italy passport", K::passport, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"Japan passport", K::passport, 35, 45, 32, 36, B::white, 413, 531},
        {"Malaysia passport", K::passport, 35, 50, 0, 0, B::white, 413, 591},
        {"Netherlands passport", K::passport, 35, 45, 32, 36, B::lightGrey, 413, 531},
        {"New Zealand passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"Nigeria passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"Pakistan passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"Philippines passport", K::passport, 35, 45, 0, 0, B::white, 413, 531},
        {"Russia visa", K::visa, 35, 45, 0, 0, B::white, 413, 531},
        {"Saudi Arabia visa", K::visa, 40, 60, 0, 0, B::white, 472, 709},
        {"South Korea passport", K::passport, 35, 45, 32, 36, B::white, 413, 531},
        {"Spain passport", K::passport, 26, 32, 0, 0, B::white, 307, 378},
        {"Turkey passport / ID", K::passport, 50, 60, 0, 0, B::white, 591, 709},
        {"UAE visa", K::visa, 43, 55, 0, 0, B::white, 508, 650},
        {"United Kingdom passport", K::passport, 35, 45, 29, 34, B::lightGrey, 413, 531},
        {"United States passport", K::passport, 50.8, 50.8, 25, 35, B::white, 600, 600},
        {"United States visa", K::visa, 50.8, 50.8, 25, 35, B::white, 600, 600},
        {"35 × 45 mm", K::generic, 35, 45, 0, 0, B::white, 413, 531},
        {"2 × 2 in", K::generic, 50.8, 50.8, 0, 0, B::white, 600, 600},
        {"40 × 50 mm", K::generic, 40, 50, 0, 0, B::white, 472, 591},
        {"50 × 50 mm", K::generic, 50, 50, 0, 0, B::white, 591, 591},
        {"33 × 48 mm", K::generic, 33, 48, 0, 0, B::white, 390, 567},
        {"Custom size", K::generic, 35, 45, 0, 0, B::white, 413, 531},
    };
    const QList<PassportPreset>& list = PassportPreset::builtIn();
    // Ends the test on a wrong length, since the loop reads both lists by the same index.
    ASSERT_EQ(list.size(), 36);
    for (int i = 0; i < 36; ++i) {
        const Row& row = rows[i];
        const PassportPreset& p = list[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p.name, QString::fromUtf8(row.name));
        EXPECT_EQ(p.kind, row.kind);
        EXPECT_DOUBLE_EQ(p.widthMm, row.w);
        EXPECT_DOUBLE_EQ(p.heightMm, row.h);
        EXPECT_EQ(p.headMinMm.has_value(), row.headMin > 0);
        // A preset without a head range gets 70 to 80% of its height: for 45 mm that is 31.5 to 36
        // mm.
        EXPECT_DOUBLE_EQ(p.headMin(), row.headMin > 0 ? row.headMin : row.h * 0.7);
        EXPECT_DOUBLE_EQ(p.headMax(), row.headMax > 0 ? row.headMax : row.h * 0.8);
        EXPECT_EQ(p.background, row.background);
        EXPECT_EQ(p.printWidthPx(), row.printW);
        EXPECT_EQ(p.printHeightPx(), row.printH);
        EXPECT_DOUBLE_EQ(p.topGap, 0.09);
        // Places 27 to 29 are the United Kingdom passport and the United States passport and visa,
        // the three with an online size.
        EXPECT_EQ(p.digital.has_value(), i >= 27 && i <= 29);
        // Only the generic sizes keep their own name in every language.
        EXPECT_EQ(p.displayName(*catalogueIn("de")) == p.name, i >= 30 && i <= 34);
    }
    // The last entry stands for a size still to be entered. It is of the generic kind like the
    // five before it, but is marked apart from them.
    EXPECT_TRUE(list.last().isCustomSizeEntry());
    EXPECT_FALSE(list[30].isCustomSizeEntry());
    // Place 32 is 40 × 50 mm, which has no note, and the text shown for it must be empty as well.
    EXPECT_TRUE(list[32].noteText.isEmpty());
    EXPECT_TRUE(list[32].note().isEmpty());
}

TEST(PassportPresetTest, MeasuresAndLabels)
{
    const auto en = catalogueIn("en");
    // A preset with no head range of its own. The head label still shows the range derived from
    // the height, but the summary leaves the head out.
    const PassportPreset& afghanistan = builtInNamed("Afghanistan passport");
    EXPECT_EQ(afghanistan.headLabel(), QStringLiteral("31.5–36 mm"));
    EXPECT_EQ(afghanistan.summary(*en), QStringLiteral("Passport · 35 × 45 mm"));
    EXPECT_DOUBLE_EQ(afghanistan.headMinFraction(), 0.7);
    EXPECT_DOUBLE_EQ(afghanistan.headMaxFraction(), 0.8);
    // The middle of the range: (31.5 + 36) / 2 = 33.75 mm, which is 0.75 of the 45 mm height.
    EXPECT_DOUBLE_EQ(afghanistan.headTarget(), 33.75);
    EXPECT_DOUBLE_EQ(afghanistan.headTargetFraction(), 0.75);

    // A preset with its own head range, so the summary names it, and the target is the middle of
    // 25 and 35.
    const PassportPreset& us = builtInNamed("United States passport");
    EXPECT_EQ(us.sizeLabel(), QStringLiteral("2 × 2 in"));
    EXPECT_EQ(us.summary(*en), QStringLiteral("Passport · 2 × 2 in · head 25–35 mm"));
    EXPECT_DOUBLE_EQ(us.headTarget(), 30);
    ASSERT_TRUE(us.digital);
    EXPECT_EQ(us.digital->label(*en), QStringLiteral("600 × 600 px, up to 240 KB"));
    EXPECT_EQ(us.digital->note(*en), QStringLiteral("Online uploads accept 600 × 600 up to 1200 × 1200 px."));
    const PassportPreset& uk = builtInNamed("United Kingdom passport");
    ASSERT_TRUE(uk.digital);
    // Without a limit in KB the label ends after the pixels.
    EXPECT_EQ(uk.digital->label(*en), QStringLiteral("600 × 750 px"));
    EXPECT_FALSE(uk.digital->maxKb);

    // The label in inches comes from the measures, 50.8 mm on both sides, since the name says
    // nothing of the size.
    EXPECT_EQ(builtInNamed("India visa").sizeLabel(), QStringLiteral("2 × 2 in"));
    EXPECT_EQ(builtInNamed("35 × 45 mm").sizeLabel(), QStringLiteral("35 × 45 mm"));
    // The generic kind is shown as the word Size, where the others say Passport or Visa.
    EXPECT_EQ(builtInNamed("Custom size").summary(*en), QStringLiteral("Size · 35 × 45 mm"));
    EXPECT_EQ(builtInNamed("EU / Schengen visa").summary(*en), QStringLiteral("Visa · 35 × 45 mm · head 32–36 mm"));
    EXPECT_EQ(builtInNamed("EU / Schengen visa").note(*en),
        QStringLiteral("Light grey, light blue or white. Common biometric format; individual countries can vary."));

    const auto de = catalogueIn("de");
    // Compared with the catalogue's own message, so a reworded translation does not break the
    // test. What counts is that the preset picks the right message.
    EXPECT_EQ(builtInNamed("Germany passport").displayName(*de), de->modelPresetGermanyPassport());
    EXPECT_EQ(builtInNamed("Germany passport").note(*de), de->modelPassportNoteEu());
    // Right-to-left languages keep the size in its own order.
    const auto ar = catalogueIn("ar");
    // The two marks are the Unicode characters that isolate a piece of text from the direction
    // around it, so that width and height do not swap places on screen.
    EXPECT_TRUE(builtInNamed("Germany passport")
                    .summary(*ar)
                    .contains(QStringLiteral("\u2068"
                                             "35 × 45 mm"
                                             "\u2069")));
    // No built-in preset is an ID card or asks for off-white or light blue, so these values are
    // tested directly.
    EXPECT_EQ(passportKindLabel(PassportKind::id, *en), QStringLiteral("ID card"));
    EXPECT_EQ(passportBackgroundLabel(PassportBackground::offWhite, *en), QStringLiteral("Off-white"));
    EXPECT_EQ(passportBackgroundRgb(PassportBackground::lightBlue), 0xCFE0F1u);
    // The original background has no colour to paint, so the result is empty and not some default
    // colour.
    EXPECT_FALSE(passportBackgroundRgb(PassportBackground::original));
}

TEST(PassportPresetTest, CustomSizesAreNamedWholeAndShownWithOneDecimal)
{
    const auto en = catalogueIn("en");
    const PassportPreset custom = PassportPreset::custom(35.5, 45);
    // The name rounds to whole millimetres while the displayed name keeps a decimal, so two custom
    // sizes can share a name and still be shown apart.
    EXPECT_EQ(custom.name, QStringLiteral("Custom 36 × 45 mm"));
    EXPECT_EQ(custom.displayName(*en), QStringLiteral("Custom 35.5 × 45 mm"));
    EXPECT_EQ(custom.kind, PassportKind::generic);
    EXPECT_EQ(custom.background, PassportBackground::white);
    // With no head range set, a custom size falls back to the shares of its height.
    EXPECT_FALSE(custom.headMinMm || custom.headMaxMm || custom.digital);
    EXPECT_EQ(custom.noteText, QStringLiteral("Your own size."));
    EXPECT_DOUBLE_EQ(custom.topGap, 0.09);
    // A size made by the user is custom, but it is not the list entry that offers one.
    EXPECT_TRUE(custom.isCustom());
    EXPECT_FALSE(custom.isCustomSizeEntry());
    EXPECT_EQ(custom.sizeLabel(), QStringLiteral("35.5 × 45 mm"));
    // A width 0.05 mm off still counts as two inches, so the label does not need an exact match.
    EXPECT_EQ(PassportPreset::custom(50.85, 50.8).sizeLabel(), QStringLiteral("2 × 2 in"));
    // Halves round up: 36.5 gives 37. Rounding halves to the even number would give 36 here, while
    // 35.5 above gives 36 either way.
    EXPECT_EQ(PassportPreset::custom(36.5, 45).name, QStringLiteral("Custom 37 × 45 mm"));
    EXPECT_EQ(PassportPreset::custom(35, 45).printWidthPx(), 413);
}

TEST(PassportPresetTest, LookUpByNameAndByCountry)
{
    EXPECT_EQ(PassportPreset::byName(QStringLiteral("35 × 45 mm"))->name, QStringLiteral("35 × 45 mm"));
    // The entry for a custom size is in the table but cannot be looked up by name, and neither can
    // the name of a size the user made.
    for (const QString& missing :
        {QStringLiteral("Custom size"), QStringLiteral("Custom 35 × 45 mm"), QString(), QStringLiteral("Atlantis")}) {
        EXPECT_FALSE(PassportPreset::byName(missing)) << missing.toStdString();
    }
    EXPECT_FALSE(PassportPreset::byName(std::nullopt));

    // Upper and lower case do not matter. Sweden and Switzerland have no preset of their own and
    // get the general 35 × 45 mm, while an unknown, empty or missing code gets the United States
    // passport.
    const struct {
        std::optional<QString> code;
        const char* preset;
    } countries[] = {
        {QStringLiteral("de"), "Germany passport"},
        {QStringLiteral("GB"), "United Kingdom passport"},
        {QStringLiteral("Tr"), "Turkey passport / ID"},
        {QStringLiteral("SE"), "35 × 45 mm"},
        {QStringLiteral("ch"), "35 × 45 mm"},
        {QStringLiteral("XX"), "United States passport"},
        {QString(), "United States passport"},
        {std::nullopt, "United States passport"},
    };
    for (const auto& c : countries) {
        EXPECT_EQ(PassportPreset::initial(c.code).name, QString::fromUtf8(c.preset)) << c.preset;
    }
    // Compares the whole preset, not just its name.
    EXPECT_EQ(PassportPreset::initial(QStringLiteral("us")), builtInNamed("United States passport"));
}

TEST(PassportPresetTest, BackgroundsANeutralPresetAccepts)
{
    using B = PassportBackground;
    const PassportPreset& uk = builtInNamed("United Kingdom passport");
    const PassportPreset& us = builtInNamed("United States passport");
    // A preset that asks for the original background accepts every choice, and this one is a copy
    // so that the built-in entry stays as it is.
    PassportPreset anything = us;
    anything.background = B::original;
    // One preset asks for light grey and the other for white, yet both accept the same three
    // neutral tones. Light blue and cream have a tint, and the original has no known colour.
    const struct {
        B chosen;
        bool uk, us;
    } cases[] = {
        {B::white, true, true},
        {B::offWhite, true, true},
        {B::lightGrey, true, true},
        {B::lightBlue, false, false},
        {B::cream, false, false},
        {B::original, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uk.acceptsBackground(c.chosen), c.uk) << toString(c.chosen).toStdString();
        EXPECT_EQ(us.acceptsBackground(c.chosen), c.us) << toString(c.chosen).toStdString();
        EXPECT_TRUE(anything.acceptsBackground(c.chosen));
    }
}

TEST(PassportPresetTest, SearchMatchesEveryPieceOfTheQuery)
{
    const auto en = catalogueIn("en");
    // Collects the English names in the order of the table, so the expected lists below follow
    // that order too.
    auto found = [&](const QString& query) {
        QStringList names;
        for (const PassportPreset& p : PassportPreset::builtIn()) {
            if (p.matches(query, *en)) {
                names << p.name;
            }
        }
        return names;
    };
    // Both words have to match, which leaves out the United States visa.
    EXPECT_EQ(found(QStringLiteral("united passport")),
        (QStringList{QStringLiteral("United Kingdom passport"), QStringLiteral("United States passport")}));
    // Case and extra spaces are ignored, and the passport and the visa both match.
    EXPECT_EQ(found(QStringLiteral("  UNITED   States ")).size(), 2);
    // Each piece matches on its own: "2" is in sizes such as 26 × 32 mm too.
    EXPECT_EQ(found(QStringLiteral("visa 2")),
        (QStringList{QStringLiteral("India visa"), QStringLiteral("United States visa")}));
    // The words may come in another order than in the name.
    EXPECT_EQ(found(QStringLiteral("visa china")), QStringList{QStringLiteral("China visa")});
    // The kind's own name and its label both count.
    EXPECT_EQ(found(QStringLiteral("generic")).size(), 6);
    // The word Size is the label of the generic kind, so it finds the six generic entries, though
    // five of them do not have it in their names.
    EXPECT_EQ(found(QStringLiteral("size")).size(), 6);
    // A query with no words in it rules nothing out, so the full list stays.
    EXPECT_EQ(found(QStringLiteral("   ")).size(), 36);
    EXPECT_EQ(found(QString()).size(), 36);
    EXPECT_TRUE(found(QStringLiteral("zzz")).isEmpty());
    // The name in the language on screen is searched as well as the English one.
    const auto de = catalogueIn("de");
    const PassportPreset& germany = builtInNamed("Germany passport");
    // The German name comes from the catalogue and the query after it is English, and both must
    // find the preset while German is on screen.
    EXPECT_TRUE(germany.matches(de->modelPresetGermanyPassport(), *de));
    EXPECT_TRUE(germany.matches(QStringLiteral("germany"), *de));
}

} // namespace
} // namespace orvel
