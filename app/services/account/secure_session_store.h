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

#include <memory>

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
    // A copy counts its own changes; a read or delete still under way when
    // its store is deleted goes no further than the keyring's answer.
    SecureSessionStore(const SecureSessionStore& other)
        : _store(other._store), _preferences(other._preferences),
          _state(std::make_shared<State>(State{other._state ? other._state->changes : 0, true}))
    {
    }
    SecureSessionStore(SecureSessionStore&&) = default;
    SecureSessionStore& operator=(const SecureSessionStore& other)
    {
        if (this != &other) {
            *this = SecureSessionStore(other);
        }
        return *this;
    }
    SecureSessionStore& operator=(SecureSessionStore&& other) noexcept
    {
        if (this != &other) {
            if (_state) {
                _state->alive = false;
            }
            _store = std::move(other._store);
            _preferences = other._preferences;
            _state = std::move(other._state);
        }
        return *this;
    }
    ~SecureSessionStore()
    {
        if (_state) {
            _state->alive = false;
        }
    }

    // None without asking the keyring when the marker says nothing is there.
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<void> write(QString text);
    QCoro::Task<void> clear();

    SecureStore& store() { return _store; }

private:
    // Takes no this: an unawaited mark may outlive the store.
    static QCoro::Task<void> mark(PreferenceStore* preferences, const char* value);

    struct State {
        // Writes and deletes begun so far: a read that overlapped one does
        // not judge the entry absent.
        int changes = 0;
        bool alive = true;
    };

    SecureStore _store;
    PreferenceStore* _preferences;
    // Held by the reads and deletes under way too.
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace orvel
