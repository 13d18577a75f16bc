/*
 * Runs tables of inputs through the rules that shape a message for its language: plural form,
 * select case, digit grouping, isolation of inserted values and change of case. The plural rows
 * carry a mask of the forms a message offers, built by bits, and choosePluralForm must answer with
 * a form from that mask. pluralCategory is checked apart from it, without a mask. The tests share
 * only constants, so they can run in any order.
 */
#include "l10n/message_rules.h"

#include <gtest/gtest.h>

namespace orvel::l10n {
namespace {

using F = PluralForm;
// Sets one bit per listed form, so a row can say which forms its message has. Order and repetition
// make no difference, because the bits are joined with OR.
constexpr unsigned bits(std::initializer_list<PluralForm> forms)
{
    unsigned mask = 0;
    for (PluralForm f : forms) mask |= formBit(f);
    return mask;
}
const unsigned kOneOther = bits({F::one, F::other});
// There is no zero form here, so a count of 0 must end in other; kArabicZero adds the form and the
// same count must then pick it.
const unsigned kArabic = bits({F::one, F::two, F::few, F::many, F::other});
const unsigned kArabicZero = bits({F::zero, F::one, F::two, F::few, F::many, F::other});
const unsigned kCzech = bits({F::one, F::few, F::other});
const unsigned kPolish = bits({F::one, F::few, F::many, F::other});
// Romanian messages offer the same three forms as Czech ones, but other counts reach them: 19 is
// few in Romanian, while 5 is already other in Czech.
const unsigned kRomanian = kCzech;
const unsigned kZeroOneOther = bits({F::zero, F::one, F::other});

// One row: the count n in the given locale, for a message offering the forms in the mask, must
// yield expected under the given family. The locale is read as Latin-1, so it must stay plain
// ASCII.
struct PluralCase {
    const char* locale;
    qint64 n;
    unsigned forms;
    PluralRules rules;
    PluralForm expected;
};

constexpr auto f1 = PluralRules::family1;
constexpr auto f2 = PluralRules::family2;
constexpr auto f3 = PluralRules::family3;

TEST(PluralChoice, PicksTheFormOfTheCount)
{
    // Arabic goes by the last two digits: 103 leaves 3 and is few, 111 leaves 11 and is many,
    // while 100, 101 and 102 are other. Polish 22 is few because it ends in 2, yet 12 and 112 are
    // many, and so is 21, since only 1 itself is one.
    const PluralCase cases[] = {
        // English: 1 takes one; 0 and 2 take other, in every family.
        PluralCase{"en", 0, kOneOther, f1, F::other}, PluralCase{"en", 1, kOneOther, f1, F::one},
        PluralCase{"en", 2, kOneOther, f2, F::other}, PluralCase{"en", 0, kOneOther, f3, F::other},
        // Arabic with every form.
        PluralCase{"ar", 2, kArabic, f1, F::two}, PluralCase{"ar", 3, kArabic, f1, F::few},
        PluralCase{"ar", 10, kArabic, f2, F::few}, PluralCase{"ar", 103, kArabic, f3, F::few},
        PluralCase{"ar", 11, kArabic, f1, F::many}, PluralCase{"ar", 99, kArabic, f2, F::many},
        PluralCase{"ar", 111, kArabic, f3, F::many}, PluralCase{"ar", 100, kArabic, f1, F::other},
        PluralCase{"ar", 101, kArabic, f2, F::other}, PluralCase{"ar", 102, kArabic, f3, F::other},
        PluralCase{"ar", 0, kArabicZero, f1, F::zero}, PluralCase{"ar", 0, kArabic, f3, F::other},
        // Without a two form, two falls back to few, then to other.
        PluralCase{"ar", 2, bits({F::one, F::few, F::other}), f1, F::few},
        PluralCase{"ar", 2, kOneOther, f1, F::other},
        // Czech, Polish, Romanian.
        PluralCase{"cs", 3, kCzech, f2, F::few}, PluralCase{"cs", 4, kCzech, f3, F::few},
        PluralCase{"cs", 5, kCzech, f3, F::other}, PluralCase{"cs", 0, kCzech, f1, F::other},
        PluralCase{"pl", 3, kPolish, f2, F::few}, PluralCase{"pl", 22, kPolish, f2, F::few},
        PluralCase{"pl", 104, kPolish, f3, F::few}, PluralCase{"pl", 5, kPolish, f2, F::many},
        PluralCase{"pl", 12, kPolish, f2, F::many}, PluralCase{"pl", 21, kPolish, f3, F::many},
        PluralCase{"pl", 112, kPolish, f3, F::many}, PluralCase{"pl", 0, kPolish, f1, F::many},
        PluralCase{"ro", 2, kRomanian, f2, F::few}, PluralCase{"ro", 19, kRomanian, f2, F::few},
        PluralCase{"ro", 101, kRomanian, f3, F::few}, PluralCase{"ro", 0, kRomanian, f3, F::few},
        PluralCase{"ro", 20, kRomanian, f2, F::other}, PluralCase{"ro", 100, kRomanian, f3, F::other},
        PluralCase{"ro", 120, kRomanian, f1, F::other},
        // 0 falls into "one" in French, Portuguese, Hindi, Persian and Dari:
        // the first and third families show the one form, the second other.
        PluralCase{"fr", 0, kOneOther, f1, F::one}, PluralCase{"fr", 0, kOneOther, f2, F::other},
        PluralCase{"pt", 0, kOneOther, f3, F::one}, PluralCase{"pt", 0, kOneOther, f2, F::other},
        PluralCase{"hi", 0, kOneOther, f1, F::one}, PluralCase{"hi", 0, kOneOther, f2, F::other},
        PluralCase{"fa", 0, kOneOther, f3, F::one}, PluralCase{"fa_AF", 0, kOneOther, f1, F::one},
        PluralCase{"fa_AF", 0, kOneOther, f2, F::other}, PluralCase{"fa_AF", 3, kOneOther, f1, F::other},
        PluralCase{"fr", 1, kOneOther, f2, F::one},
        // An explicit zero form wins everywhere.
        PluralCase{"fr", 0, kZeroOneOther, f2, F::zero}, PluralCase{"en", 0, kZeroOneOther, f2, F::zero},
        // Millions are "many" in Spanish, Italian, French, Portuguese; no form: other.
        PluralCase{"es", 1000000, kOneOther, f2, F::other},
        PluralCase{"fr", 1000000, kOneOther, f3, F::other},
        // A message with the other form alone.
        PluralCase{"pl", 1, bits({F::other}), f3, F::other},
    };
    for (const PluralCase& c : cases) {
        // The row's locale, count and family are printed on failure, because the compared enum
        // values alone would not tell which row broke.
        EXPECT_EQ(choosePluralForm(QString::fromLatin1(c.locale), c.n, c.rules, c.forms), c.expected)
            << c.locale << " " << c.n << " family " << static_cast<int>(c.rules) + 1;
    }
}

// No mask is passed here, so the answer is the locale's own category, whether or not a message has
// that form: 1000000 in Spanish is many here, but other above, where the message offers only one
// and other.
TEST(PluralCategory, FollowsTheCldrRulesOfTheLocale)
{
    EXPECT_EQ(pluralCategory("ar", 0), F::zero);
    EXPECT_EQ(pluralCategory("cs", 3), F::few);
    EXPECT_EQ(pluralCategory("fa_AF", 0), F::one);
    EXPECT_EQ(pluralCategory("es", 1000000), F::many);
    EXPECT_EQ(pluralCategory("en", 7), F::other);
}

TEST(SelectCase, MatchesExactlyThenByTheLastPartInTheThirdFamily)
{
    // The only candidate is initials, so a match gives its index 0 and anything else gives -1.
    // With lastSegment the part after the last dot decides: SignatureKind.initials matches, but
    // initials.signature leaves signature and does not. Letter case counts under both rules.
    struct Case {
        QString value;
        SelectRule rule;
        int expected;
    } cases[] = {
        {"initials", SelectRule::exact, 0},
        {"signature", SelectRule::exact, -1},
        {"", SelectRule::lastSegment, -1},
        {"SignatureKind.initials", SelectRule::lastSegment, 0},
        {"SignatureKind.initials", SelectRule::exact, -1},
        {"initials.signature", SelectRule::lastSegment, -1},
        {"Initials", SelectRule::lastSegment, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectCase(c.value, {u"initials"}, c.rule), c.expected) << c.value.toStdString();
    }
}

TEST(FormatDecimal, UsesTheGroupingOfTheLocale)
{
    // The separator comes from the locale, a comma in English and a full stop in German. Three
    // digits need none.
    EXPECT_EQ(formatDecimal("en", 100000), "100,000");
    EXPECT_EQ(formatDecimal("de", 1234567), "1.234.567");
    EXPECT_EQ(formatDecimal("en", 999), "999");
}

TEST(IsolateIn, WrapsValuesOnlyInRightToLeftLocales)
{
    // U+2068 opens a first-strong isolate and U+2069 closes it, which keeps the number and its
    // unit in order inside right-to-left text.
    const QString isolated = QChar(0x2068) + QStringLiteral("9.8 KB") + QChar(0x2069);
    struct Case {
        const char* locale;
        bool rightToLeft;
    } cases[] = {
        {"ar", true}, {"fa", true}, {"fa_AF", true}, {"ps", true}, {"ur", true},
        {"en", false}, {"de", false}, {"hi", false}, {"tr", false}, {"pa", false},
    };
    for (const Case& c : cases) {
        // One flag drives both checks, so the direction test and the wrapping cannot drift apart
        // for a locale.
        EXPECT_EQ(isRightToLeftLocale(c.locale), c.rightToLeft) << c.locale;
        EXPECT_EQ(isolateIn(c.locale, "9.8 KB"), c.rightToLeft ? isolated : QStringLiteral("9.8 KB")) << c.locale;
    }
    // An empty value stays empty even in Arabic, without a pair of marks around nothing.
    EXPECT_EQ(isolateIn("ar", QString()), QString());
}

TEST(CaseIn, ChangesCaseAsTheLanguageWritesIt)
{
    // Each row is converted both ways, so only words that survive the round trip belong here.
    // Turkish pairs i with İ and ı with I, which a conversion blind to the language would get
    // wrong.
    const struct {
        const char* locale;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"tr", "içerik", "İÇERİK"},
        {"tr", "ılık", "ILIK"},
        {"tr", "sürükleyin ya da tıklayın", "SÜRÜKLEYİN YA DA TIKLAYIN"},
        {"tr", "metin · pdf", "METİN · PDF"},
        {"en", "file info", "FILE INFO"},
        {"ar", "ملف", "ملف"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upperCaseIn(c.locale, QString::fromUtf8(c.lower)), QString::fromUtf8(c.upper)) << c.lower;
        EXPECT_EQ(lowerCaseIn(c.locale, QString::fromUtf8(c.upper)), QString::fromUtf8(c.lower)) << c.upper;
    }
    // One way only: capitals lose what tells the small letters apart.
    EXPECT_EQ(upperCaseIn("de", QString::fromUtf8("Straße")), QStringLiteral("STRASSE"));
    EXPECT_EQ(upperCaseIn("en", QString::fromUtf8("içerik")), QString::fromUtf8("IÇERIK"));
    EXPECT_EQ(lowerCaseIn("en", QString::fromUtf8("IŞIK")), QString::fromUtf8("işik"));
    EXPECT_EQ(upperCaseIn("tr", QString()), QString());
    // A script without capitals: the Latin words of the caption keep their case too.
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur", "hi"}) {
        // Only hi starts with h in this list, so the first letter is enough to choose between the
        // Hindi and the Arabic-script caption.
        const QString caption = QString::fromUtf8(code[0] == 'h' ? "Orvel में हाल के" : "الأخيرة في Orvel");
        EXPECT_EQ(upperCaseIn(QString::fromLatin1(code), caption), caption) << code;
        EXPECT_EQ(lowerCaseIn(QString::fromLatin1(code), caption), caption) << code;
    }
}

}  // namespace
}  // namespace orvel::l10n
