/*
 * Works out one online flag from the platform's connection kinds and a host lookup. Both
 * initialize and the plugin's change handler go through refresh, which starts a check or joins the
 * one running. The check hands its answer over through a shared result and latch, so waiters need
 * nothing from the service once they are suspended.
 */
#include "services/platform/connectivity_service.h"

#include "core/async_tasks.h"
#include "core/latch.h"
#include "core/plugin_registry.h"
#include "services/platform/host_lookup.h"
#include "services/plugins/connectivity_plugin.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace orvel {

ConnectivityService::ConnectivityService(PluginRegistry* plugins, QString backendUrl) : _plugins(plugins)
{
    const QUrl url(backendUrl, QUrl::StrictMode);
    _probeHost = url.isValid() ? url.host() : QString();
}

void ConnectivityService::setOnline(bool value)
{
    // Emits on a flip only: the flag starts true, so a first check that succeeds emits nothing.
    if (_online != value) {
        _online = value;
        emit changed();
    }
}

void ConnectivityService::initialize()
{
    if (_initialized) {
        return;
    }
    _initialized = true;
    auto* plugin =
        _plugins ? _plugins->pluginAs<ConnectivityPlugin>(QString::fromLatin1(ConnectivityPlugin::channel)) : nullptr;
    if (plugin) {
        QPointer<ConnectivityService> self(this);
        plugin->setChangeHandler([self] {
            // The handler can outlive the service, hence the guarded pointer. It is tested again
            // below because a slot of connectionsChanged may delete the service.
            if (self) {
                emit self->connectionsChanged();
            }
            if (self) {
                unawaited(self->refresh(), QStringLiteral("ConnectivityService.refresh"));
            }
        });
    }
    unawaited(refresh(), QStringLiteral("ConnectivityService.refresh"));
}

QCoro::Task<bool> ConnectivityService::refresh()
{
    // Taken before the check starts: a check that needs no lookup ends
    // inside the call and forgets itself.
    if (!_running) {
        _running = std::make_shared<Latch>();
        _result = std::make_shared<bool>(false);
        ++_checks;
        // Local copies, because the check resets _running when it ends and the service may be gone
        // by the time the wait is over.
        auto running = _running;
        auto result = _result;
        unawaited(check(this, running), QStringLiteral("ConnectivityService.check"));
        if (!running->isReleased()) {
            co_await running->wait();
        }
        co_return *result;
    }
    auto running = _running;
    auto result = _result;
    if (!running->isReleased()) {
        co_await running->wait();
    }
    co_return *result;
}

QCoro::Task<void> ConnectivityService::check(ConnectivityService* self, std::shared_ptr<Latch> done)
{
    // The lookup may outlive the service (the application closing while it
    // waits): the answer then goes only to those waiting on the latch.
    const QPointer<ConnectivityService> guard(self);
    const auto result = self->_result;
    bool online = false;
    try {
        auto* plugin = self->_plugins
                           ? self->_plugins->pluginAs<ConnectivityPlugin>(QString::fromLatin1(ConnectivityPlugin::channel))
                           : nullptr;
        const QStringList kinds = plugin ? plugin->connectionKinds() : QStringList{QStringLiteral("other")};
        // An empty list counts as offline, as any_of is then false; "none" beside "wifi" counts as
        // connected.
        const bool anyConnection = std::any_of(kinds.begin(), kinds.end(), [](const QString& k) { return k != QLatin1String("none"); });
        if (!anyConnection) {
            online = false;
        } else if (self->_probeHost.isEmpty()) {
            online = true;
        } else {
            const QString host = self->_probeHost;
            auto resolving = hostResolves(host, self->lookupLimit);
            online = co_await std::move(resolving);
        }
    } catch (...) {
        online = false;
    }
    *result = online;
    if (!guard) {
        done->release();
        co_return;
    }
    // Cleared before setOnline emits changed, so a slot that calls refresh starts a new check
    // instead of joining this finished one.
    if (self->_running == done) {
        self->_running.reset();
    }
    // Set before the release, so resumed waiters find online() up to date. A slot may delete the
    // service here, so nothing after this touches self.
    self->setOnline(online);
    done->release();
}

} // namespace orvel
