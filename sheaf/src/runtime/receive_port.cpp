#include "runtime/receive_port.h"

#include "runtime/promise.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QThread>

#include <limits>
#include <mutex>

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
std::mutex g_gateMutex;
bool g_gateOpen = false;
bool g_gateHooked = false;

void closeGate()
{
    std::lock_guard lock(g_gateMutex);
    g_gateOpen = false;
    g_gateHooked = false;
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
    qAddPostRoutine(&closeGate);
}

bool postThroughGate(std::function<void()> action)
{
    std::lock_guard lock(g_gateMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!g_gateOpen || !app) {
        return false;
    }
    return QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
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
