#pragma once
// A size the kernel reports for this process in /proc/self/status ("VmRSS",
// "RssAnon", ...), for the memory tests and benchmarks. Linux only.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvel::testing {

// The field's size in bytes; -1 when the file or the field is missing.
inline qint64 processStatusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // "RssAnon:	   12345 kB"
            bool ok = false;
            const qint64 kib = line.mid(prefix.size()).trimmed().split(' ').first().toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
}

} // namespace orvel::testing
