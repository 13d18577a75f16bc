#include "services/platform/host_lookup.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace orvel {

QCoro::Task<bool> hostResolves(QString host, std::chrono::milliseconds limit)
{
    if (host.isEmpty()) {
        co_return false;
    }
    if (QHostAddress literal; literal.setAddress(host)) {
        co_return true;
    }
    // The first of the answer and the limit settles it; the context ends
    // both once this task is gone.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    const auto settle = [promise](bool resolved) {
        if (!promise->future().isFinished()) {
            promise->addResult(resolved);
            promise->finish();
        }
    };
    QObject context;
    QHostInfo::lookupHost(host, &context, [settle](const QHostInfo& info) {
        settle(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
    QTimer::singleShot(limit, &context, [settle] { settle(false); });
    const bool resolved = co_await answer;
    co_return resolved;
}

} // namespace orvel
