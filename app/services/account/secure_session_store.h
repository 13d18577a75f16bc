#pragma once
// The one secure-store entry "orvel_session_v1" that holds the backend
// session as JSON text, always written whole.
//
// Given the preferences, it keeps a plain marker there of whether the entry
// can exist, so that a start without a session does not open the keyring (the
// Secret Service's libraries and a D-Bus round trip): "stored" from before a
// write, "none" after a delete or a read that found nothing. Without a marker
// (an install from before it, or cleared preferences) the entry is read as
// ever. The marker never holds anything of the session itself.
#include "services/account/secure_store.h"

namespace orvel {

class PreferenceStore;

class SecureSessionStore {
public:
    static constexpr const char* key = "orvel_session_v1";
    static constexpr const char* markerKey = "orvel_session_marker_v1";
    static constexpr const char* storedMark = "stored";
    static constexpr const char* noneMark = "none";

    // preferences: where the marker lives; none keeps no marker. It outlives
    // this store.
    explicit SecureSessionStore(SecureStore store = SecureStore(), PreferenceStore* preferences = nullptr)
        : _store(std::move(store)), _preferences(preferences)
    {
    }

    // None without asking the keyring when the marker says nothing is there.
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<void> write(QString text);
    QCoro::Task<void> clear();

    SecureStore& store() { return _store; }

private:
    // Takes no this: an unawaited mark may outlive the store.
    static QCoro::Task<void> mark(PreferenceStore* preferences, const char* value);

    SecureStore _store;
    PreferenceStore* _preferences;
    // Writes and deletes begun so far: a read that overlapped one does not
    // judge the entry absent.
    int _changes = 0;
};

} // namespace orvel
