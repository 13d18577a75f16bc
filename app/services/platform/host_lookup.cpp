#include "services/platform/host_lookup.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace orvel {

namespace {

// The lookups run here rather than through QHostInfo::lookupHost: Qt 6.4
// hands that answer to the caller's thread through objects that are also
// deleted when the application quits, and an answer that arrives as it
// quits can call a functor already freed. A blocking lookup on a thread of
// our own answers through a future only, and the application waits for the
// lookups still running before it tears down the name cache they fill.
QThreadPool& lookupThreads()
{
    static QThreadPool* threads = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(4);
        pool->setExpiryTimeout(5000);
        qAddPostRoutine([] { lookupThreads().waitForDone(); });
        return pool;
    }();
    return *threads;
}

} // namespace

QCoro::Task<bool> hostResolves(QString host, std::chrono::milliseconds limit)
{
    if (host.isEmpty()) {
        co_return false;
    }
    if (QHostAddress literal; literal.setAddress(host)) {
        co_return true;
    }
    // The first of the answer and the limit settles it; the context ends
    // the limit once this task is gone, and a late answer finds it settled.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    const auto settle = [promise](bool resolved) {
        if (!promise->future().isFinished()) {
            promise->addResult(resolved);
            promise->finish();
        }
    };
    // The answer is settled on the application's thread, in the order of its
    // events, as a lookup through Qt is: never inside the call that asked
    // (callers that share one check rely on that), and never from two
    // threads at once. The application outlives the lookups (see above).
    lookupThreads().start([host, settle] {
        const QHostInfo info = QHostInfo::fromName(host);
        const bool resolved = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [settle, resolved] { settle(resolved); }, Qt::QueuedConnection);
    });
    QObject context;
    QTimer::singleShot(limit, &context, [settle] { settle(false); });
    const bool resolved = co_await answer;
    co_return resolved;
}

} // namespace orvel
