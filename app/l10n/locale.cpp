/*
 * Makes locales with canonical language and region codes and turns them back into text. Both ways
 * of making one pass the codes through replace(), a binary search over a table whose order is
 * checked at build time. toString() and toLanguageTag() share one joiner and differ only in the
 * separator.
 */
#include "l10n/locale.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvel {

namespace {

// One row of a replacement table. The preferred value is not looked up again, so it must be the
// final code and not itself a deprecated one.
struct Replacement {
    std::u16string_view deprecated;
    std::u16string_view preferred;
};

// Deprecated subtags with a preferred value, from the IANA Language Subtag
// Registry. Kept here rather than taken from ICU, whose alias data also maps
// macrolanguages and would, for example, turn "prs" into "fa_AF".
// Sorted by the deprecated code.
constexpr Replacement kLanguageReplacements[] = {
    {u"aam", u"aas"}, {u"adp", u"dz"},  {u"aue", u"ktz"}, {u"ayx", u"nun"}, {u"bgm", u"bcg"},
    {u"bjd", u"drl"}, {u"ccq", u"rki"}, {u"cjr", u"mom"}, {u"cka", u"cmr"}, {u"cmk", u"xch"},
    {u"coy", u"pij"}, {u"cqu", u"quh"}, {u"drh", u"khk"}, {u"drw", u"prs"}, {u"gav", u"dev"},
    {u"gfx", u"vaj"}, {u"ggn", u"gvr"}, {u"gti", u"nyc"}, {u"guv", u"duz"}, {u"hrr", u"jal"},
    {u"ibi", u"opa"}, {u"ilw", u"gal"}, {u"in", u"id"},   {u"iw", u"he"},   {u"jeg", u"oyb"},
    {u"ji", u"yi"},   {u"jw", u"jv"},   {u"kgc", u"tdf"}, {u"kgh", u"kml"}, {u"koj", u"kwv"},
    {u"krm", u"bmf"}, {u"ktr", u"dtp"}, {u"kvs", u"gdj"}, {u"kwq", u"yam"}, {u"kxe", u"tvd"},
    {u"kzj", u"dtp"}, {u"kzt", u"dtp"}, {u"lii", u"raq"}, {u"lmm", u"rmx"}, {u"meg", u"cir"},
    {u"mo", u"ro"},   {u"mst", u"mry"}, {u"mwj", u"vaj"}, {u"myt", u"mry"}, {u"nad", u"xny"},
    {u"ncp", u"kdz"}, {u"nnx", u"ngv"}, {u"nts", u"pij"}, {u"oun", u"vaj"}, {u"pcr", u"adx"},
    {u"pmc", u"huw"}, {u"pmu", u"phr"}, {u"ppa", u"bfy"}, {u"ppr", u"lcq"}, {u"pry", u"prt"},
    {u"puz", u"pub"}, {u"sca", u"hle"}, {u"skk", u"oyb"}, {u"tdu", u"dtp"}, {u"thc", u"tpo"},
    {u"thx", u"oyb"}, {u"tie", u"ras"}, {u"tkk", u"twm"}, {u"tlw", u"weo"}, {u"tmp", u"tyj"},
    {u"tne", u"kak"}, {u"tnf", u"prs"}, {u"tsf", u"taj"}, {u"uok", u"ema"}, {u"xba", u"cax"},
    {u"xia", u"acn"}, {u"xkh", u"waw"}, {u"xsj", u"suj"}, {u"ybd", u"rki"}, {u"yma", u"lrr"},
    {u"ymt", u"mtm"}, {u"yos", u"zom"}, {u"yuu", u"yug"},
};

// Needs the same sorted order as the language table. The match is case-sensitive: "DD" becomes
// "DE", but "dd" is returned as it is.
constexpr Replacement kRegions[] = {
    {u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"}, {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"},
};

// Compares neighbours with a strict "less than", so a code listed twice fails just like one out of
// order.
template <std::size_t N>
constexpr bool isSorted(const Replacement (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        if (!(table[i - 1].deprecated < table[i].deprecated)) {
            return false;
        }
    }
    return true;
}
// The binary search could miss a row that is out of place, so a wrongly inserted row stops the
// build.
static_assert(isSorted(kLanguageReplacements) && isSorted(kRegions), "lookup tables must stay sorted");

// Finds the first row whose deprecated code is not less than the key, then tests it for equality.
// "mo" lands on its own row and gives "ro"; "en" lands on "gav", does not match and comes back
// unchanged.
template <std::size_t N>
QString replace(const Replacement (&table)[N], const QString& code)
{
    const std::u16string_view key(reinterpret_cast<const char16_t*>(code.utf16()),
                                  static_cast<std::size_t>(code.size()));
    const auto it = std::lower_bound(std::begin(table), std::end(table), key,
                                     [](const Replacement& r, std::u16string_view k) {
                                         return r.deprecated < k;
                                     });
    // A key above the last row, such as "zh", gives the end of the table, which must not be
    // dereferenced; hence the order of the two tests.
    if (it != std::end(table) && it->deprecated == key) {
        return QString::fromUtf16(it->preferred.data(),
                                  static_cast<qsizetype>(it->preferred.size()));
    }
    return code;
}

}  // namespace

QString canonicalLanguageCode(const QString& code) { return replace(kLanguageReplacements, code); }

QString canonicalRegionCode(const QString& code) { return replace(kRegions, code); }

Locale::Locale(const QString& languageCode, const QString& countryCode)
    : _languageCode(canonicalLanguageCode(languageCode)),
      _countryCode(canonicalRegionCode(countryCode))
{
}

// Uses the constructor so that language and region become canonical. The script has no replacement
// table and is stored as given.
Locale Locale::fromSubtags(const QString& languageCode, const QString& scriptCode,
                           const QString& countryCode)
{
    Locale locale(languageCode, countryCode);
    locale._scriptCode = scriptCode;
    return locale;
}

namespace {
// An empty script or region is left out together with its separator: "fa" and "AF" without a
// script give "fa_AF", not "fa__AF".
QString joined(const Locale& locale, QChar separator)
{
    QString out = locale.languageCode();
    if (!locale.scriptCode().isEmpty()) {
        out += separator + locale.scriptCode();
    }
    if (!locale.countryCode().isEmpty()) {
        out += separator + locale.countryCode();
    }
    return out;
}
}  // namespace

QString Locale::toString() const { return joined(*this, u'_'); }

QString Locale::toLanguageTag() const { return joined(*this, u'-'); }

}  // namespace orvel
