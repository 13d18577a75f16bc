/*
 * Decides whether usage events may go out and hands their names to a callback. UsageEvents asks
 * telemetryAllowed() again for each event, so a changed choice counts from the next one, while
 * MetaEventsService keeps the answer it got in initialize(). The install event is remembered in
 * the preferences until it may be sent.
 */
#include "services/telemetry.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/preference_store.h"
#include "services/platform/legal_service.h"

namespace orvel {

QCoro::Task<bool> telemetryAllowed(PreferenceStore* preferences, LegalService* legal)
{
    try {
        const QString key = QString::fromLatin1(usageCountsKey);
        std::optional<bool> counts = preferences->getBool(key);
        if (!counts) {
            // With no stored choice, counting starts on for someone who has accepted no legal
            // version yet and off for someone who has. The result is stored, so a later acceptance
            // doesn't turn it off. A new user still gets false until the current version is
            // accepted.
            counts = !legal->acceptedVersion().has_value();
            co_await preferences->setBool(key, *counts);
        }
        if (!*counts) {
            co_return false;
        }
        co_return legal->hasAcceptedCurrent();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> MetaEventsService::initialize(PreferenceStore* preferences, LegalService* legal)
{
    _collection = co_await telemetryAllowed(preferences, legal);
}

UsageEvents::UsageEvents(QString backendUrl, std::function<void(const QString&)> onEvent,
                         PreferenceStore* preferences, LegalService* legal)
    : _backendUrl(std::move(backendUrl)), _onEvent(std::move(onEvent)), _preferences(preferences), _legal(legal)
{
}

QCoro::Task<bool> UsageEvents::usageCountsEnabled()
{
    const std::optional<bool> stored = _preferences->getBool(QString::fromLatin1(usageCountsKey));
    // The same default as in telemetryAllowed(), but not stored; the two must stay in step.
    co_return stored ? *stored : !_legal->acceptedVersion().has_value();
}

QCoro::Task<void> UsageEvents::setEnabled(bool enabled)
{
    const QString key = QString::fromLatin1(usageCountsKey);
    const bool written = co_await _preferences->setBool(key, enabled);
    if (!written) {
        throw AppException(currentL10n()->coreErrGeneric(), true);
    }
}

void UsageEvents::send(const QString& name)
{
    if (_onEvent) {
        _onEvent(name);
    }
}

QCoro::Task<void> UsageEvents::logToolOpened()
{
    const bool allowed = co_await telemetryAllowed(_preferences, _legal);
    if (allowed) {
        send(QStringLiteral("tool_opened"));
    }
}

QCoro::Task<void> UsageEvents::logSignRequestSent()
{
    const bool allowed = co_await telemetryAllowed(_preferences, _legal);
    if (allowed) {
        send(QStringLiteral("sign_request_sent"));
    }
}

QCoro::Task<void> UsageEvents::logStartup()
{
    if (co_await telemetryAllowed(_preferences, _legal)) {
        send(QStringLiteral("app_open"));
    }
    const QString seen = QString::fromLatin1(installSeenKey);
    if (!_preferences->getBool(seen).value_or(false)) {
        co_await _preferences->setBool(seen, true);
        // Checked only on the first start that finds no seen mark, so an existing user who has
        // already accepted a version is not counted as an install.
        if (!_legal->acceptedVersion().has_value()) {
            co_await _preferences->setBool(QString::fromLatin1(installPendingKey), true);
        }
    }
    co_await logInstallIfPending();
}

QCoro::Task<void> UsageEvents::logInstallIfPending()
{
    if (_installRunning) {
        co_return;
    }
    // Set before the first co_await, so an overlapping call can't find the same mark and send the
    // event twice.
    _installRunning = true;
    try {
        const QString pending = QString::fromLatin1(installPendingKey);
        if (_preferences->getBool(pending).value_or(false) && co_await telemetryAllowed(_preferences, _legal)) {
            // Removed before sending: if the removal throws, nothing is sent and a later call can
            // try again.
            co_await _preferences->remove(pending);
            send(QStringLiteral("app_install"));
        }
    } catch (...) {
        // telemetry never fails the start
    }
    _installRunning = false;
}

} // namespace orvel
