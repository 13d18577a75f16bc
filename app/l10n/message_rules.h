#pragma once

// The rules every catalogue message follows when it is built: plural choice,
// select cases, number formatting and the isolation of inserted values in
// right-to-left languages. Used by the generated language classes, and by
// code that places values beside catalogue text itself (isolating it, or
// changing its case).

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace orvel::l10n {

enum class PluralForm { zero, one, two, few, many, other };

constexpr unsigned formBit(PluralForm form) { return 1u << static_cast<unsigned>(form); }

// The three message families choose plural forms alike except for a count of
// 0 that falls into the "one" category (French, Portuguese, Hindi, Persian):
// the second family gives it the "other" form, the first and third the "one"
// form.
enum class PluralRules { family1, family2, family3 };

// How a select message matches its text: exactly, or (third family) also by
// the part after the last "." of the text.
enum class SelectRule { exact, lastSegment };

// The CLDR plural category of n under the locale's rules ("fa_AF" takes the
// Persian rules). Falls back to "other" when ICU cannot load the rules.
PluralForm pluralCategory(const QString& localeCode, qint64 n);

// The form a message with the given forms (a set of formBit values, always
// including other) shows for n: explicit 0, 1, 2 first, then the category.
PluralForm choosePluralForm(const QString& localeCode, qint64 n, PluralRules rules,
                            unsigned forms);

// The index of the case that value selects, or -1 for "other".
int selectCase(const QString& value, std::initializer_list<QStringView> cases, SelectRule rule);

// n in the locale's decimal pattern (its digits and grouping separators).
QString formatDecimal(const QString& localeCode, qint64 n);

// Whether the catalogue locale ("ar", "fa", "fa_AF", "ps", "ur") writes
// right to left.
bool isRightToLeftLocale(const QString& localeCode);

// The value between FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE
// (U+2069): it keeps its own order (a size's number beside its unit, a name,
// ".docx") in right-to-left text, and its neighbours keep theirs. An empty
// value stays empty.
QString isolate(const QString& value);

// isolate(value) in a right-to-left locale, else value unchanged: for code
// that joins file names, sizes, dates or numbers with catalogue text.
QString isolateIn(const QString& localeCode, const QString& value);

// Catalogue words between an isolate of the language's direction
// (RIGHT-TO-LEFT ISOLATE U+2067 in a right-to-left language, LEFT-TO-RIGHT
// ISOLATE U+2066 elsewhere) and POP DIRECTIONAL ISOLATE: a text that starts
// with a borrowed Latin word ("PDF پر دستخط کریں") still reads in its
// language's order. Outside values (names, paths, sizes) take isolate().
QString isolateWords(const QString& localeCode, const QString& words);

// The text in capitals, or in small letters, as the locale's language writes
// them: Turkish "i" and "İ", "ı" and "I" are pairs, German "ß" becomes "SS".
// Languages whose script has no capitals (Arabic, Persian, Dari, Pashto,
// Urdu, Hindi) keep the text as it is, Latin words included.
// For displayed words; codes such as file extensions or key names keep the
// language-free mapping of QString.
QString upperCaseIn(const QString& localeCode, const QString& text);
QString lowerCaseIn(const QString& localeCode, const QString& text);

// An object argument shown by its text form (found through toString(value)).
template <class T>
QString textForm(const T& value)
{
    return toString(value);
}

}  // namespace orvel::l10n
