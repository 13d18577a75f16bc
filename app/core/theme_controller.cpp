/*
 * Keeps the theme mode in memory and mirrors it to the preference store by name. load() fills the
 * mode from the store and setMode() writes it back; both assign the mode before emitting
 * changed(), so listeners read the new value.
 */
#include "core/theme_controller.h"

#include "core/enum_names.h"
#include "core/preference_store.h"

namespace orvel {

namespace {

constexpr auto themeModeNames = enumNames<ThemeMode>({
    {ThemeMode::system, "system"}, {ThemeMode::light, "light"}, {ThemeMode::dark, "dark"},
});

} // namespace

QString toString(ThemeMode mode)
{
    return themeModeNames.toString(mode);
}

std::optional<ThemeMode> themeModeFromString(const QString& name)
{
    return themeModeNames.fromString(name);
}

ThemeController::ThemeController(PreferenceStore* preferences, QObject* parent)
    : QObject(parent)
    , _preferences(preferences)
{
}

QCoro::Task<void> ThemeController::load()
{
    const auto stored = _preferences->getString(QString::fromLatin1(preferenceKey));
    _mode = stored ? themeModeFromString(*stored).value_or(ThemeMode::system) : ThemeMode::system;
    emit changed();
    co_return;
}

QCoro::Task<void> ThemeController::setMode(ThemeMode mode)
{
    // Compared with the mode in effect, not the stored one: choosing system while nothing is
    // stored writes nothing.
    if (mode == _mode) {
        co_return;
    }
    _mode = mode;
    emit changed();
    co_await _preferences->setString(QString::fromLatin1(preferenceKey), toString(mode));
}

} // namespace orvel
