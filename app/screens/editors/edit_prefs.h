#pragma once
// The two preferences of editing: reload a viewed file changed elsewhere
// (default on) and whether the one-time editing hint was shown. Reading
// never fails (the defaults stand in); a failed write is ignored.
#include <QCoroTask>

namespace orvel {

class PreferenceStore;

class EditPrefs {
public:
    static constexpr const char* reloadKey = "edit_reload_on_return_v1";
    static constexpr const char* hintKey = "edit_hint_seen_v1";

    explicit EditPrefs(PreferenceStore* store) : _store(store) {}

    bool reloadOnReturn() const;
    QCoro::Task<void> setReloadOnReturn(bool value);
    bool hintSeen() const;
    QCoro::Task<void> markHintSeen();

private:
    PreferenceStore* _store;
};

} // namespace orvel
