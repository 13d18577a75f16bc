#pragma once
// How often each tool was used, kept under "tool_usage_v1". Empty until it
// loads. Stand-in: loads once and notifies; the counts come with the home
// screens' subsystem.
#include <QCoroTask>
#include <QObject>

namespace orvel {

class PreferenceStore;

class ToolUsageService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "tool_usage_v1";

    explicit ToolUsageService(PreferenceStore* preferences) : _preferences(preferences) {}

    // A second call does nothing; an unreadable value is ignored.
    QCoro::Task<void> load()
    {
        if (_loaded) {
            co_return;
        }
        _loaded = true;
        emit changed();
    }
    bool loaded() const { return _loaded; }

signals:
    void changed();

private:
    PreferenceStore* _preferences;
    bool _loaded = false;
};

} // namespace orvel
