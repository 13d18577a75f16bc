#pragma once
// The user's theme choice (system, light or dark), kept in the preference
// store under "orvel_theme_mode" by the mode's name. Built with its default,
// loaded once at start-up; a stored value takes effect whenever its load
// completes. Main thread only.
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace orvel {

class PreferenceStore;

enum class ThemeMode {
    system,
    light,
    dark,
};

QString toString(ThemeMode mode);
// Exact names only: "Dark" is not a mode.
std::optional<ThemeMode> themeModeFromString(const QString& name);

class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "orvel_theme_mode";

    // preferences must outlive the controller.
    explicit ThemeController(PreferenceStore* preferences, QObject* parent = nullptr);

    ThemeMode mode() const { return _mode; }

    // Reads the stored mode; a missing or unknown value gives system. Emits
    // changed() in every case.
    QCoro::Task<void> load();

    // Does nothing for the current mode. Otherwise the new mode takes effect
    // and changed() is emitted at once, then it is written; a failed write
    // leaves the new mode in effect and is not retried.
    QCoro::Task<void> setMode(ThemeMode mode);

signals:
    void changed();

private:
    PreferenceStore* _preferences;
    ThemeMode _mode = ThemeMode::system;
};

} // namespace orvel
