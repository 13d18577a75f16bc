#pragma once
// The desktop's own notifications (the freedesktop notification service on
// the session bus) and the free space of a disk, for the job system's
// finished-job notices and its low-space question.
#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace orvel {

// Shows title and text as a desktop notification; true when the service took
// it, false when there is none on the bus (or it refused or did not answer).
QCoro::Task<bool> notifyDesktop(QDBusConnection bus, QString title, QString text);

// Bytes this user may still write on the disk that holds folder (the nearest
// existing folder above it); none when the system cannot tell.
std::optional<qint64> freeBytesAt(const QString& folder);

} // namespace orvel
