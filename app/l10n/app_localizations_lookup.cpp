/*
 * Maps a locale to a newly built message catalogue and reads texts out of the tables behind it.
 * The delegate's load() goes through lookupAppLocalizations, which tries the one regional variant
 * first, then searches kLanguages, and throws when neither matches. isSupported() uses the same
 * search, so the two agree on what can be loaded. A text missing from a catalogue's own table is
 * taken from that table's fallback.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_ar.h"
#include "l10n/app_localizations_cs.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fa.h"
#include "l10n/app_localizations_fa_af.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_hi.h"
#include "l10n/app_localizations_it.h"
#include "l10n/app_localizations_nl.h"
#include "l10n/app_localizations_pl.h"
#include "l10n/app_localizations_ps.h"
#include "l10n/app_localizations_pt.h"
#include "l10n/app_localizations_ro.h"
#include "l10n/app_localizations_sv.h"
#include "l10n/app_localizations_tr.h"
#include "l10n/app_localizations_ur.h"

#include <string>
#include <string_view>

namespace orvel {

namespace {

using Factory = std::unique_ptr<AppLocalizations> (*)();

// Gives the constructors of all catalogue classes one plain function type, so that kLanguages can
// hold them as constant data.
template <class T>
std::unique_ptr<AppLocalizations> make()
{
    return std::make_unique<T>();
}

struct Language {
    std::u16string_view code;
    Factory factory;
};

// The 17 languages, in the order lookup compares them.
constexpr Language kLanguages[] = {
    {u"ar", &make<AppLocalizationsAr>}, {u"cs", &make<AppLocalizationsCs>},
    {u"de", &make<AppLocalizationsDe>}, {u"en", &make<AppLocalizationsEn>},
    {u"es", &make<AppLocalizationsEs>}, {u"fa", &make<AppLocalizationsFa>},
    {u"fr", &make<AppLocalizationsFr>}, {u"hi", &make<AppLocalizationsHi>},
    {u"it", &make<AppLocalizationsIt>}, {u"nl", &make<AppLocalizationsNl>},
    {u"pl", &make<AppLocalizationsPl>}, {u"ps", &make<AppLocalizationsPs>},
    {u"pt", &make<AppLocalizationsPt>}, {u"ro", &make<AppLocalizationsRo>},
    {u"sv", &make<AppLocalizationsSv>}, {u"tr", &make<AppLocalizationsTr>},
    {u"ur", &make<AppLocalizationsUr>},
};

// A linear search by exact language code. The region plays no part: "de" with region "AT" finds
// the "de" row. The result points into kLanguages and so stays valid for the whole run; null means
// that the language has no catalogue.
const Language* languageFor(const Locale& locale)
{
    const QString& code = locale.languageCode();
    for (const Language& language : kLanguages) {
        if (QStringView(code) == QStringView(language.code.data(), qsizetype(language.code.size()))) {
            return &language;
        }
    }
    return nullptr;
}

}  // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Only the table's address is kept, so the table must outlive the catalogue.
AppLocalizations::AppLocalizations(QString localeCode, const AppLocalizationsTexts& table)
    : _localeCode(std::move(localeCode)), _texts(&table)
{
}

// Follows the fallback chain until a table has a start offset for key. The loop checks neither the
// range of key nor a null fallback: key must be a valid index in each table visited, and the last
// table of a chain must have every text.
QString AppLocalizations::text(int key) const
{
    const AppLocalizationsTexts* table = _texts;
    while (table->starts[key] == AppLocalizationsTexts::none) {
        table = table->fallback;
    }
    // The tables' literals live as long as the library: the text refers to
    // them instead of copying, as a QStringLiteral would.
    const char16_t* text = table->chars + table->starts[key];
    // The length is found by the terminating zero, so each text in chars must end with one.
    return QString::fromRawData(reinterpret_cast<const QChar*>(text),
                                qsizetype(std::char_traits<char16_t>::length(text)));
}

AppLocalizations::~AppLocalizations() = default;

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale)
{
    // Must come before the search, which ignores the region and would give fa_AF the plain "fa"
    // catalogue.
    if (locale.languageCode() == u"fa" && locale.countryCode() == u"AF") {
        return std::make_unique<AppLocalizationsFaAf>();
    }
    if (const Language* language = languageFor(locale)) {
        return language->factory();
    }
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                       "This is likely a fault in how the message catalogue was generated. "
                       "Please report it with a small sample application that shows the "
                       "problem and the catalogue settings that were used.")
            .arg(locale.toString()));
}

// Has 18 entries: the languages of kLanguages plus fa_AF. Keep it in step with that table, since
// load() fails for a listed locale whose language has no row there.
const QList<Locale>& AppLocalizations::appLocales()
{
    static const QList<Locale> locales = {
        Locale(QStringLiteral("ar")), Locale(QStringLiteral("cs")),
        Locale(QStringLiteral("de")), Locale(QStringLiteral("en")),
        Locale(QStringLiteral("es")), Locale(QStringLiteral("fa")),
        Locale(QStringLiteral("fa"), QStringLiteral("AF")), Locale(QStringLiteral("fr")),
        Locale(QStringLiteral("hi")), Locale(QStringLiteral("it")),
        Locale(QStringLiteral("nl")), Locale(QStringLiteral("pl")),
        Locale(QStringLiteral("ps")), Locale(QStringLiteral("pt")),
        Locale(QStringLiteral("ro")), Locale(QStringLiteral("sv")),
        Locale(QStringLiteral("tr")), Locale(QStringLiteral("ur")),
    };
    return locales;
}

const AppLocalizationsDelegate& AppLocalizations::delegate()
{
    static const AppLocalizationsDelegate instance;
    return instance;
}

bool AppLocalizationsDelegate::isSupported(const Locale& locale) const
{
    return languageFor(locale) != nullptr;
}

// The error for an unsupported locale is thrown inside the coroutine, so the caller meets it when
// awaiting the task.
QCoro::Task<std::shared_ptr<const AppLocalizations>> AppLocalizationsDelegate::load(
    Locale locale) const
{
    co_return std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(locale));
}

}  // namespace orvel
