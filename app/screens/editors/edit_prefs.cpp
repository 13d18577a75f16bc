#include "screens/editors/edit_prefs.h"

#include "core/preference_store.h"

namespace orvel {

bool EditPrefs::reloadOnReturn() const
{
    return !_store || _store->getBool(QString::fromLatin1(reloadKey)).value_or(true);
}

QCoro::Task<void> EditPrefs::setReloadOnReturn(bool value)
{
    if (_store) {
        try {
            auto storing = _store->setBool(QString::fromLatin1(reloadKey), value);
            co_await storing;
        } catch (...) {
            // a remembered preference: the editor works the same without it
        }
    }
}

bool EditPrefs::hintSeen() const
{
    return !_store || _store->getBool(QString::fromLatin1(hintKey)).value_or(false);
}

QCoro::Task<void> EditPrefs::markHintSeen()
{
    if (_store) {
        try {
            auto storing = _store->setBool(QString::fromLatin1(hintKey), true);
            co_await storing;
        } catch (...) {
            // a remembered preference: the editor works the same without it
        }
    }
}

} // namespace orvel
