#include "core/theme_controller.h"

#include "core/preference_store.h"

namespace orvel {

QString toString(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

std::optional<ThemeMode> themeModeFromString(const QString& name)
{
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (name == toString(mode)) {
            return mode;
        }
    }
    return std::nullopt;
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
    if (mode == _mode) {
        co_return;
    }
    _mode = mode;
    emit changed();
    co_await _preferences->setString(QString::fromLatin1(preferenceKey), toString(mode));
}

} // namespace orvel
