/*
 * Holds one catalogue for the whole process behind a mutex. Readers take a shared_ptr copy, so a
 * catalogue in use outlives a switch made by trackAppLocale on another thread.
 */
#include "core/current_l10n.h"

#include <mutex>
#include <utility>

namespace orvel {

namespace {

// Loaded once and then shared. It never takes the holder's mutex, so currentL10n may call it while
// holding the lock.
std::shared_ptr<const AppLocalizations> english()
{
    static const std::shared_ptr<const AppLocalizations> catalogue(
        lookupAppLocalizations(Locale(QStringLiteral("en"))));
    return catalogue;
}

struct Holder {
    std::mutex mutex;
    std::shared_ptr<const AppLocalizations> catalogue;
};

Holder& holder()
{
    static Holder instance;
    return instance;
}

} // namespace

std::shared_ptr<const AppLocalizations> currentL10n()
{
    Holder& h = holder();
    std::lock_guard lock(h.mutex);
    // Until a catalogue has been tracked, the first reader stores English here, which keeps the
    // result non-null.
    if (!h.catalogue) {
        h.catalogue = english();
    }
    return h.catalogue;
}

void trackAppLocale(std::shared_ptr<const AppLocalizations> catalogue)
{
    if (!catalogue) {
        catalogue = english();
    }
    Holder& h = holder();
    std::lock_guard lock(h.mutex);
    h.catalogue = std::move(catalogue);
}

QString cloudSourceLabel(const AppLocalizations& l10n) { return l10n.photoSourceCloud(); }
QString cloudHintLabel(const AppLocalizations& l10n) { return l10n.cloudPickHint(); }
QString cloudSaveDialogTitle(const AppLocalizations& l10n) { return l10n.coreShareSaveCloudDialogTitle(); }
QString cloudSaveLabel(const AppLocalizations& l10n) { return l10n.uiActionSaveToCloud(); }

} // namespace orvel
