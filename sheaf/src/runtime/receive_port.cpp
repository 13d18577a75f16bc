#include "runtime/receive_port.h"

#include "runtime/promise.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <limits>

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

bool postFromEngine(int64_t port, orvel_engine_message* message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return false;
    }
    QByteArray bytes;
    if (message && message->bytes && message->length > 0 &&
        message->length <= std::numeric_limits<qsizetype>::max()) {
        bytes = QByteArray(reinterpret_cast<const char*>(message->bytes), qsizetype(message->length));
    }
    return QMetaObject::invokeMethod(app, [port, bytes]() { deliver(port, bytes); }, Qt::QueuedConnection);
}

} // namespace

namespace detail {
void postToMainThread(std::function<void()> action)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
    } else {
        action();
    }
}
} // namespace detail

ReceivePort::ReceivePort(std::function<void(QByteArray)> handler)
    : _number(g_nextPort++)
{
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
