/*
 * Deletes engine folders in a temporary folder whose process has died. Each folder name yields a
 * pid, and the folder goes only once the pid, the file type and the owner have passed their
 * checks. The background variant runs the same sweep on the global thread pool and drops the
 * count.
 */
#include "services/office/converter_folders.h"

#include <QDir>
#include <QThreadPool>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

// The engine writes its folders where TMPDIR points, else /tmp.
QString engineTempBase()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.startsWith('/') ? QString::fromLocal8Bit(tmp) : QStringLiteral("/tmp");
}

bool processIsGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the pid exists. ESRCH alone proves it gone,
    // so EPERM (a process of another user) keeps the folder; zero or negative pids would address
    // process groups.
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int removeStaleConverterFolders(const QString& base)
{
    static const QString prefix = QStringLiteral("orvel-engine-");
    int removed = 0;
    const QDir dir(base);
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        // "<pid>-<suffix>": anything else is not the engine's.
        const QString rest = name.mid(prefix.size());
        // "orvel-engine-4321-ab" leaves "4321-ab", so dash is 4 and pid 4321.
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        bool ok = false;
        const qint64 pid = rest.left(dash).toLongLong(&ok);
        if (dash <= 0 || !ok || !processIsGone(pid))
            continue;
        const QString path = dir.filePath(name);
        struct stat st {};
        // Never through a link, never someone else's folder.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

void removeStaleConverterFoldersInBackground()
{
    QThreadPool::globalInstance()->start([base = engineTempBase()] { removeStaleConverterFolders(base); });
}

} // namespace orvel
