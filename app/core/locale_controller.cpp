/*
 * Converts between locales and stored tags, picks a supported locale from the preferred ones, and
 * keeps the user's own choice. The table in languageNames decides which tags count, so a stored
 * tag from outside it reads as no choice. The controller changes its copy and signals before it
 * writes to the preference store; until load has run, that copy is empty and looks the same as
 * following the device's languages.
 */
#include "core/locale_controller.h"

#include "core/preference_store.h"

namespace orvel {

const QList<LanguageName>& languageNames()
{
    static const QList<LanguageName> names = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("ro"), QStringLiteral("Română")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("fa"), QStringLiteral("فارسی")},
        {QStringLiteral("fa_AF"), QStringLiteral("دری")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
        {QStringLiteral("ps"), QStringLiteral("پښتو")},
    };
    return names;
}

QString localeTag(const Locale& locale)
{
    if (locale.countryCode().isEmpty()) {
        return locale.languageCode();
    }
    return locale.languageCode() + QLatin1Char('_') + locale.countryCode();
}

std::optional<Locale> localeFromTag(const std::optional<QString>& tag)
{
    if (!tag) {
        return std::nullopt;
    }
    bool offered = false;
    for (const LanguageName& language : languageNames()) {
        offered = offered || language.tag == *tag;
    }
    if (!offered) {
        return std::nullopt;
    }
    const QStringList parts = tag->split(QLatin1Char('_'));
    // A tag from the table has at most one "_": "fa_AF" splits into fa and AF, while "de" stays
    // whole.
    if (parts.size() == 2) {
        return Locale(parts.at(0), parts.at(1));
    }
    return Locale(parts.at(0));
}

Locale resolveAppLocale(const QList<Locale>& preferred, const QList<Locale>& supported)
{
    for (const Locale& wanted : preferred) {
        const QString& language = wanted.languageCode();
        // Answered without looking at supported, so the caller gets fa_AF even when that list
        // lacks it.
        if (language == u"prs" || (language == u"fa" && wanted.countryCode() == u"AF")) {
            return Locale(QStringLiteral("fa"), QStringLiteral("AF"));
        }
        for (const Locale& candidate : supported) {
            if (candidate.languageCode() == language && candidate.countryCode() == wanted.countryCode()) {
                return candidate;
            }
        }
        // A second pass, so that an entry without a region earlier in the list cannot win over an
        // exact match further down. A wanted de_AT with only de supported ends here and gives de.
        for (const Locale& candidate : supported) {
            if (candidate.languageCode() == language && candidate.countryCode().isEmpty()) {
                return candidate;
            }
        }
    }
    return Locale(QStringLiteral("en"));
}

LocaleController::LocaleController(PreferenceStore* preferences, QObject* parent)
    : QObject(parent)
    , _preferences(preferences)
{
}

QCoro::Task<void> LocaleController::load()
{
    // Nothing here suspends and a QCoro task starts at once, so the choice is set when the call
    // returns.
    _locale = localeFromTag(_preferences->getString(QString::fromLatin1(preferenceKey)));
    emit changed();
    co_return;
}

QCoro::Task<void> LocaleController::setLocale(std::optional<Locale> locale)
{
    if (locale == _locale) {
        co_return;
    }
    // locale is moved from here, so the code below reads _locale instead.
    _locale = std::move(locale);
    emit changed();
    if (_locale) {
        co_await _preferences->setString(QString::fromLatin1(preferenceKey), localeTag(*_locale));
    } else {
        co_await _preferences->remove(QString::fromLatin1(preferenceKey));
    }
}

} // namespace orvel
