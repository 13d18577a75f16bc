#include "core/current_l10n.h"

#include <mutex>
#include <utility>

namespace orvel {

namespace {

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

void trackAppLocale(const QWidget* context)
{
    const AppLocalizations* shown = nullptr;
    try {
        shown = &AppLocalizations::of(context);
    } catch (const MissingLocalizationsError&) {
        return;
    }
    if (currentL10n()->localeCode() == shown->localeCode()) {
        return;
    }
    // The window owns its catalogue and may drop it; the holder keeps an
    // equal one of its own. Catalogues carry no state beyond their locale.
    const QString code = shown->localeCode();
    const qsizetype split = code.indexOf(u'_');
    const Locale locale = split < 0 ? Locale(code) : Locale(code.left(split), code.mid(split + 1));
    trackAppLocale(std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(locale)));
}

QString cloudSourceLabel(const AppLocalizations& l10n) { return l10n.photoSourceCloud(); }
QString cloudHintLabel(const AppLocalizations& l10n) { return l10n.cloudPickHint(); }
QString cloudSaveDialogTitle(const AppLocalizations& l10n) { return l10n.coreShareSaveCloudDialogTitle(); }
QString cloudSaveLabel(const AppLocalizations& l10n) { return l10n.uiActionSaveToCloud(); }

} // namespace orvel
