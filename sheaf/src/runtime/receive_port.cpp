#include "runtime/receive_port.h"

#include "runtime/promise.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QThread>

#include <limits>
#include <mutex>
#include <vector>

namespace sheaf {

namespace {

QHash<int64_t, std::function<void(QByteArray)>>& ports()
{
    // Never destroyed, like the callback pool: late answers at exit find it.
    static auto* table = new QHash<int64_t, std::function<void(QByteArray)>>();
    return *table;
}

int64_t g_nextPort = 1;

void deliver(int64_t port, const QByteArray& bytes)
{
    auto it = ports().constFind(port);
    if (it == ports().constEnd()) {
        return;
    }
    auto handler = it.value();
    handler(bytes);
}

// Engine threads queue work for the main thread until the application object
// goes away. The gate closes from the application's own clean-up (a post
// routine, on the main thread), so no thread posts to a dying application and
// nothing queued for the main thread ever runs on the posting thread instead.
// The actions travel in a queue of our own under a standard mutex; Qt's event
// only wakes the main thread and carries nothing, so the hand-off is plain to
// see for a race detector as well.
constexpr QEvent::Type kDrainEvent = QEvent::Type(QEvent::User + 613);

std::mutex g_gateMutex;
bool g_gateOpen = false;
bool g_gateHooked = false;
QObject* g_receiver = nullptr;
std::vector<std::function<void()>> g_queue;

void drainQueue()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_gateMutex);
        batch.swap(g_queue);
    }
    for (auto& action : batch) {
        action();
    }
}

class Receiver : public QObject {
protected:
    // Only drain events come here; the event itself is never read.
    void customEvent(QEvent*) override { drainQueue(); }
};

void closeGate()
{
    std::vector<std::function<void()>> dropped;
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(g_gateMutex);
        g_gateOpen = false;
        g_gateHooked = false;
        dropped.swap(g_queue);
        receiver = std::exchange(g_receiver, nullptr);
    }
    delete receiver;
}

void openGateOnMainThread()
{
    std::lock_guard lock(g_gateMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (g_gateHooked || !app || QThread::currentThread() != app->thread()) {
        return;
    }
    g_gateHooked = true;
    g_gateOpen = true;
    g_receiver = new Receiver();
    qAddPostRoutine(&closeGate);
}

bool postThroughGate(std::function<void()> action)
{
    std::lock_guard lock(g_gateMutex);
    if (!g_gateOpen || !g_receiver) {
        return false;
    }
    const bool wake = g_queue.empty();
    g_queue.push_back(std::move(action));
    if (wake) {
        QCoreApplication::postEvent(g_receiver, new QEvent(kDrainEvent));
    }
    return true;
}

bool postFromEngine(int64_t port, orvel_engine_message* message)
{
    QByteArray bytes;
    if (message && message->bytes && message->length > 0 &&
        message->length <= std::numeric_limits<qsizetype>::max()) {
        bytes = QByteArray(reinterpret_cast<const char*>(message->bytes), qsizetype(message->length));
    }
    return postThroughGate([port, bytes]() { deliver(port, bytes); });
}

} // namespace

namespace detail {
void postToMainThread(std::function<void()> action)
{
    // Without an application there is no main loop: the action is dropped,
    // never run on the calling thread.
    openGateOnMainThread();
    postThroughGate(std::move(action));
}

void prepareMainThreadDelivery()
{
    openGateOnMainThread();
}
} // namespace detail

ReceivePort::ReceivePort(std::function<void(QByteArray)> handler)
    : _number(g_nextPort++)
{
    detail::prepareMainThreadDelivery();
    ports().insert(_number, std::move(handler));
}

ReceivePort::~ReceivePort()
{
    close();
}

void ReceivePort::close()
{
    if (_open) {
        _open = false;
        ports().remove(_number);
    }
}

orvel_post_function enginePostFunction()
{
    return &postFromEngine;
}

int openPortCount()
{
    return int(ports().size());
}

} // namespace sheaf
