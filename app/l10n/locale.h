#pragma once

#include <QString>

namespace orvel {

// A language, optional script and optional region, as the catalogue and the
// language choice compare them. Codes are kept in canonical form: deprecated
// language and region subtags of the IANA registry are replaced by their
// preferred values when the locale is made ("mo" -> "ro", "iw" -> "he",
// "tnf" -> "prs", "DD" -> "DE"). Nothing else is changed: comparisons are
// exact and case-sensitive, and no CLDR alias rules apply (so "prs" stays
// "prs").
class Locale {
public:
    Locale() = default;
    explicit Locale(const QString& languageCode, const QString& countryCode = {});
    static Locale fromSubtags(const QString& languageCode, const QString& scriptCode,
                              const QString& countryCode);

    const QString& languageCode() const { return _languageCode; }
    const QString& scriptCode() const { return _scriptCode; }
    const QString& countryCode() const { return _countryCode; }

    // The codes joined by "_" ("fa_AF", "zh_Hans_CN").
    QString toString() const;
    // The codes joined by "-" ("fa-AF").
    QString toLanguageTag() const;

    friend bool operator==(const Locale& a, const Locale& b)
    {
        return a._languageCode == b._languageCode && a._scriptCode == b._scriptCode
               && a._countryCode == b._countryCode;
    }

private:
    QString _languageCode;
    QString _scriptCode;
    QString _countryCode;
};

// The preferred value of a deprecated language or region subtag, else the code.
QString canonicalLanguageCode(const QString& code);
QString canonicalRegionCode(const QString& code);

}  // namespace orvel
