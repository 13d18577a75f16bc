/*
 * Sends one notification over D-Bus and measures the free space of a disk. Both tell of failure by
 * return value alone: false from the notification, an empty optional from the space query.
 */
#include "services/jobs/desktop_notifications.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <memory>

#include <sys/statvfs.h>

namespace orvel {

QCoro::Task<bool> notifyDesktop(QDBusConnection bus, QString title, QString text)
{
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, timeout (the server's default)
    call << QStringLiteral("Orvel") << uint(0) << QStringLiteral("org.orvel.Orvel") << title << text << QStringList()
         << QVariantMap() << int(-1);
    // The call fails by itself after 5000 ms, so the wait below is bounded.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<uint> reply = *watcher;
    // A reply that does not carry the expected uint counts as a failure too.
    co_return reply.isValid() && !reply.isError();
}

std::optional<qint64> freeBytesAt(const QString& folder)
{
    QString existing = folder.isEmpty() ? QDir::homePath() : QDir::cleanPath(QDir(folder).absolutePath());
    // Climbs because statvfs fails on a missing path: for /a/b/new where only /a exists, it tries
    // /a/b, then /a.
    while (!QFileInfo(existing).isDir()) {
        const QString up = QFileInfo(existing).path();
        // The root is its own parent; without this stop the loop would never end.
        if (up == existing) {
            return std::nullopt;
        }
        existing = up;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(existing).constData(), &info) != 0) {
        return std::nullopt;
    }
    // Widened before multiplying: 1000 blocks of 4096 bytes give 4096000.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace orvel
