#pragma once
// The user's language choice and the rules that turn locales into the
// language the application shows.
//
// LocaleController keeps the chosen locale (none: follow the device's
// languages) in the preference store under "orvel_locale" as its tag, one of
// the 18 tags of languageNames(); going back to the device's languages
// removes the key. Main thread only.
#include "l10n/locale.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

class PreferenceStore;

struct LanguageName {
    QString tag;  // "fa_AF"
    QString name; // the language's own name, "دری"
};

// The offered languages in the order the choices are listed; their tags are
// the only ones localeFromTag accepts.
const QList<LanguageName>& languageNames();

// The canonical language code, then "_" and the canonical region code when
// there is one; scripts are not written ("de", "fa_AF").
QString localeTag(const Locale& locale);

// None unless the tag is one of languageNames(); "fa_AF" gives language fa
// with region AF.
std::optional<Locale> localeFromTag(const std::optional<QString>& tag);

// The supported locale to show for the preferred ones (possibly none), taken
// in order: Dari ("prs", or "fa" in Afghanistan) gives fa_AF; otherwise the
// first supported locale with the same language and region, else with the
// same language and no region; a preferred locale is matched completely
// before the next is looked at. en when none matches.
Locale resolveAppLocale(const QList<Locale>& preferred, const QList<Locale>& supported);

class LocaleController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "orvel_locale";

    // preferences must outlive the controller.
    explicit LocaleController(PreferenceStore* preferences, QObject* parent = nullptr);

    const std::optional<Locale>& locale() const { return _locale; }

    // Reads the stored tag; a missing, unreadable or not offered tag gives
    // none. Emits changed() in every case.
    QCoro::Task<void> load();

    // Does nothing when locale equals the current choice (same canonical
    // codes, or both none). Otherwise it takes effect and changed() is
    // emitted at once, then the key is removed (none) or the tag written; a
    // failed write is not retried.
    QCoro::Task<void> setLocale(std::optional<Locale> locale);

signals:
    void changed();

private:
    PreferenceStore* _preferences;
    std::optional<Locale> _locale;
};

} // namespace orvel
