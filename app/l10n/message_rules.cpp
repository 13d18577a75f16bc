/*
 * Holds the language-dependent rules for building messages: plural forms, select cases, direction
 * isolates, letter case and decimal numbers. choosePluralForm asks pluralCategory for ICU's
 * category and narrows it to the forms a message has. pluralCategory and formatDecimal share one
 * mutex and use ICU objects cached by locale code; when ICU fails they return a plain result
 * instead of an error. The right-to-left test steers the isolates and, together with Hindi,
 * decides which texts keep their case.
 */
#include "l10n/message_rules.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/unum.h>
#include <unicode/upluralrules.h>

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>

namespace orvel::l10n {

namespace {

// ICU's C handles must be released by ICU's own close function, not by delete. unique_ptr does not
// call its deleter for null, so a cached failure needs no special care.
struct PluralRulesCloser {
    void operator()(UPluralRules* rules) const { uplrules_close(rules); }
};
struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

// ICU objects are built once per locale and kept for the process: building
// them reads ICU's data, formatting with them is cheap.
std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller must hold cacheMutex(), as the map is shared. Map entries do not move when others are
// added, so the returned pointer stays valid after the lock is released.
const UPluralRules* pluralRulesFor(const QString& localeCode)
{
    static std::map<QString, std::unique_ptr<UPluralRules, PluralRulesCloser>> cache;
    auto it = cache.find(localeCode);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        UPluralRules* rules = uplrules_open(localeCode.toLatin1().constData(), &status);
        if (U_FAILURE(status)) {
            // Null is cached as well, so a locale that ICU refuses is tried only once.
            rules = nullptr;
        }
        it = cache.emplace(localeCode, std::unique_ptr<UPluralRules, PluralRulesCloser>(rules))
                 .first;
    }
    return it->second.get();
}

// Works like pluralRulesFor and needs the same lock. No pattern is passed because UNUM_DECIMAL
// takes the locale's own.
const UNumberFormat* decimalFormatFor(const QString& localeCode)
{
    static std::map<QString, std::unique_ptr<UNumberFormat, NumberFormatCloser>> cache;
    auto it = cache.find(localeCode);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0,
                                          localeCode.toLatin1().constData(), nullptr, &status);
        if (U_FAILURE(status)) {
            format = nullptr;
        }
        it = cache.emplace(localeCode, std::unique_ptr<UNumberFormat, NumberFormatCloser>(format))
                 .first;
    }
    return it->second.get();
}

PluralForm formFromKeyword(QStringView keyword)
{
    if (keyword == u"zero") return PluralForm::zero;
    if (keyword == u"one") return PluralForm::one;
    if (keyword == u"two") return PluralForm::two;
    if (keyword == u"few") return PluralForm::few;
    if (keyword == u"many") return PluralForm::many;
    return PluralForm::other;
}

}  // namespace

// The CLDR category of n in the language, whatever forms a message has. In Polish 1 is one, 3 is
// few and 5 is many.
PluralForm pluralCategory(const QString& localeCode, qint64 n)
{
    std::lock_guard lock(cacheMutex());
    const UPluralRules* rules = pluralRulesFor(localeCode);
    if (rules == nullptr) {
        return PluralForm::other;
    }
    UChar keyword[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uplrules_select(rules, static_cast<double>(n), keyword, int32_t(std::size(keyword)), &status);
    // On overflow ICU reports the length it would have needed, so the length is checked before it
    // bounds a view of the buffer.
    if (U_FAILURE(status) || length <= 0 || length > int32_t(std::size(keyword))) {
        return PluralForm::other;
    }
    return formFromKeyword(QStringView(reinterpret_cast<const char16_t*>(keyword), length));
}

// forms is a bit set of the forms the message has; a result other than PluralForm::other is in
// that set. An exact 0, 1 or 2 wins over the language's category: 2 is few in Polish, yet a
// message with a two form gets that form.
PluralForm choosePluralForm(const QString& localeCode, qint64 n, PluralRules rules,
                            unsigned forms)
{
    const auto has = [forms](PluralForm form) { return (forms & formBit(form)) != 0; };
    if (n == 0 && has(PluralForm::zero)) return PluralForm::zero;
    if (n == 1 && has(PluralForm::one)) return PluralForm::one;
    if (n == 2 && has(PluralForm::two)) return PluralForm::two;

    switch (pluralCategory(localeCode, n)) {
    case PluralForm::zero:
        return has(PluralForm::zero) ? PluralForm::zero : PluralForm::other;
    case PluralForm::one:
        // ICU puts 0 under one in French. With family2, a French message without a zero form
        // therefore shows its other text for 0, not its one text.
        if (rules == PluralRules::family2 && n == 0) {
            return PluralForm::other;
        }
        return has(PluralForm::one) ? PluralForm::one : PluralForm::other;
    case PluralForm::two:
        // In Arabic the number 2 has the category two; a message with few but no two form then
        // uses few before it falls back to other.
        if (has(PluralForm::two)) return PluralForm::two;
        return has(PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::few:
        return has(PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::many:
        return has(PluralForm::many) ? PluralForm::many : PluralForm::other;
    case PluralForm::other:
        break;
    }
    return PluralForm::other;
}

// Returns the position of the first case equal to value, or -1. With lastSegment the whole value
// is tried first, then the part after its last dot: "Color.red" against "blue" and "red" gives 1.
int selectCase(const QString& value, std::initializer_list<QStringView> cases, SelectRule rule)
{
    int index = 0;
    for (QStringView c : cases) {
        if (value == c) return index;
        ++index;
    }
    if (rule == SelectRule::lastSegment) {
        const qsizetype dot = value.lastIndexOf(u'.');
        if (dot >= 0) {
            const QStringView tail = QStringView(value).mid(dot + 1);
            index = 0;
            for (QStringView c : cases) {
                if (tail == c) return index;
                ++index;
            }
        }
    }
    return -1;
}

bool isRightToLeftLocale(const QString& localeCode)
{
    // Without a "_" indexOf gives -1, for which left() returns the whole view, so "fa" and "fa_AF"
    // both yield "fa". A code written with "-" would not be recognised.
    const QStringView language = QStringView(localeCode).left(localeCode.indexOf(u'_'));
    return language == u"ar" || language == u"fa" || language == u"ps" || language == u"ur";
}

// U+2068 lets the value take its direction from its own first strong letter, and U+2069 closes the
// isolate. An empty value stays empty instead of becoming two invisible characters.
QString isolate(const QString& value)
{
    if (value.isEmpty()) {
        return value;
    }
    return QChar(0x2068) + value + QChar(0x2069);
}

QString isolateIn(const QString& localeCode, const QString& value)
{
    return isRightToLeftLocale(localeCode) ? isolate(value) : value;
}

// The direction is set by the locale, right-to-left (U+2067) or left-to-right (U+2066), not by the
// first letter as in isolate(). Persian words that begin with "PDF" thus still run from right to
// left.
QString isolateWords(const QString& localeCode, const QString& words)
{
    if (words.isEmpty()) {
        return words;
    }
    const QChar opening = isRightToLeftLocale(localeCode) ? QChar(0x2067) : QChar(0x2066);
    return opening + words + QChar(0x2069);
}

namespace {

// Changes a copy in place by the locale's rules; in Turkish "i" becomes a dotted capital. The
// length is read back from ICU because it can grow: the German "ß" becomes "SS".
template <class Change>
QString changedCase(const QString& localeCode, const QString& text, Change change)
{
    icu::UnicodeString chars(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    change(chars, icu::Locale(localeCode.toLatin1().constData()));
    return QString(reinterpret_cast<const QChar*>(chars.getBuffer()), chars.length());
}

// Arabic, Persian, Pashto, Urdu and Hindi write a script without capitals: a
// caption in capitals would set only its borrowed Latin words ("ORVEL") apart.
bool writesWithoutCase(const QString& localeCode)
{
    const QStringView language = QStringView(localeCode).left(localeCode.indexOf(u'_'));
    return isRightToLeftLocale(localeCode) || language == u"hi";
}

} // namespace

QString upperCaseIn(const QString& localeCode, const QString& text)
{
    if (writesWithoutCase(localeCode)) {
        return text;
    }
    return changedCase(localeCode, text, [](icu::UnicodeString& s, const icu::Locale& l) { s.toUpper(l); });
}

QString lowerCaseIn(const QString& localeCode, const QString& text)
{
    if (writesWithoutCase(localeCode)) {
        return text;
    }
    return changedCase(localeCode, text, [](icu::UnicodeString& s, const icu::Locale& l) { s.toLower(l); });
}

// Uses the locale's digits and grouping: 1234567 gives "1,234,567" in English and "1.234.567" in
// German.
QString formatDecimal(const QString& localeCode, qint64 n)
{
    std::lock_guard lock(cacheMutex());
    const UNumberFormat* format = decimalFormatFor(localeCode);
    if (format != nullptr) {
        UChar buffer[64];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            unum_formatInt64(format, n, buffer, int32_t(std::size(buffer)), nullptr, &status);
        if (U_SUCCESS(status) && length > 0 && length <= int32_t(std::size(buffer))) {
            return QString(reinterpret_cast<const QChar*>(buffer), length);
        }
    }
    // Without a usable ICU result the number still appears, in ASCII digits and ungrouped.
    return QString::number(n);
}

}  // namespace orvel::l10n
