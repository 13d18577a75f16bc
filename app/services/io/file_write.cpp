#include "services/io/file_write.h"

#include "core/preference_store.h"
#include "core/staging_file.h"
#include "services/jobs/job_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvel {

namespace {
struct WriteOutcome {
    bool ok = false;
    QString error;
};

WriteOutcome writeOnWorker(QString target, QByteArray bytes)
{
    WriteOutcome outcome;
    // A user's file, made as any other program's new file is: the umask decides.
    outcome.ok = replaceFileAtomically(target, bytes, &outcome.error, 0666);
    return outcome;
}

// Characters that cannot stand in a file name on any desktop system.
bool isForbidden(QChar c)
{
    return c.unicode() < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

// The embeddings, overrides and isolates of bidirectional text: in a name they
// can make "cod.exe.pdf" show as "cod.fdp.exe".
bool isBidiControl(QChar c)
{
    return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
}

bool isWindowsDeviceName(const QString& base)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(base.trimmed()).hasMatch();
}

constexpr int maxBase = 80;
constexpr int maxExtension = 20;

bool failWith(QString* error, const QString& what, const QString& path)
{
    if (error) {
        *error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return false;
}

} // namespace

bool syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

namespace {

// The content of path flushed to the device.
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Up to this many syncs wait at once; the file system serves waits that
// overlap with one journal commit.
constexpr int syncsAtOnce = 16;

QThreadPool* syncPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(syncsAtOnce);
        return made;
    }();
    return pool;
}

} // namespace

QFuture<bool> startSyncFile(const QString& path)
{
    return QtConcurrent::run(syncPool(), &syncFile, path);
}

namespace {

// Writes bytes into fd, flushes it to the device and closes it, every step checked.
bool writeAndClose(int fd, const QByteArray& bytes, const QString& path, QString* error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return failWith(error, QStringLiteral("cannot write"), path);
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return failWith(error, QStringLiteral("cannot flush"), path);
    }
    if (::close(fd) != 0) {
        return failWith(error, QStringLiteral("cannot close"), path);
    }
    return true;
}

} // namespace

bool writeFileDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a link: a link planted at path would take the bytes elsewhere.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failWith(error, QStringLiteral("cannot open"), path);
    }
    return writeAndClose(fd, bytes, path, error);
}

bool writeNewFileDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    const int fd = createStagingFile(path, 0666);
    if (fd < 0) {
        return failWith(error, QStringLiteral("cannot create"), path);
    }
    if (!writeAndClose(fd, bytes, path, error)) {
        (void)::unlink(QFile::encodeName(path).constData()); // ours, and of no use half-written
        return false;
    }
    return true;
}

bool renameFlushed(const QString& staging, const QString& target, QString* error)
{
    // rename(2) replaces an existing target in one step; QFile::rename would not.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        return failWith(error, QStringLiteral("cannot rename"), staging);
    }
    return true;
}

bool commitDurably(const QString& staging, const QString& target, QString* error)
{
    const QByteArray from = QFile::encodeName(staging);
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failWith(error, QStringLiteral("cannot open"), staging);
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return failWith(error, QStringLiteral("cannot flush"), staging);
    }
    if (::close(fd) != 0) {
        return failWith(error, QStringLiteral("cannot close"), staging);
    }
    return renameDurably(staging, target, error);
}

bool renameDurably(const QString& staging, const QString& target, QString* error)
{
    if (!renameFlushed(staging, target, error)) {
        return false;
    }
    syncFolderOf(target);
    return true;
}

JobTask<QString> writeBytesAtomic(QString target, QByteArray bytes)
{
    if (bytes.isEmpty()) {
        throw FileSystemError(FileSystemErrorKind::general, QString(), QStringLiteral("Nothing to write"));
    }
    auto outcome = co_await QtConcurrent::run(writeOnWorker, target, bytes);
    if (!outcome.ok) {
        throw FileSystemError(FileSystemErrorKind::general, target, outcome.error);
    }
    co_return target;
}

void deleteQuietlyNow(const QString& file)
{
    if (file.isEmpty()) {
        return;
    }
    QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        (void)QFile::remove(file); // quiet by contract
    }
}

namespace {

// Removes everything inside the folder open at fd and closes fd. Each entry is
// taken as it stands when it is reached: a folder is entered only through a
// descriptor opened without following a link, so a folder swapped for a link
// meanwhile is removed as that link, never walked into.
bool emptyFolderAt(int fd)
{
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    // The names are read first: removing entries while reading a folder may
    // skip some.
    std::vector<std::pair<QByteArray, bool>> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            entries.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
        }
    }
    bool ok = errno == 0;
    for (const auto& [name, maybeFolder] : entries) {
        if (!maybeFolder && ::unlinkat(fd, name.constData(), 0) == 0) {
            continue;
        }
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            // Not a folder (or no more): a file or a link, removed as it stands.
            ok = (::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT) && ok;
            continue;
        }
        ok = emptyFolderAt(child) && ok;
        // A link put in the folder's place meanwhile is not a folder: it stays.
        ok = (::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
    }
    ::closedir(folder);
    return ok;
}

} // namespace

bool removeTreeNow(const QString& path)
{
    if (path.isEmpty()) {
        return true;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(info.st_mode)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool emptied = emptyFolderAt(fd);
            return (::rmdir(name.constData()) == 0 || errno == ENOENT) && emptied;
        }
        if (errno != ELOOP && errno != ENOTDIR) {
            return errno == ENOENT;
        }
    }
    // A link goes as a link, whatever it points at.
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

bool moveNoFollow(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EEXIST) {
        return false;
    }
    // What stands at to may be from itself under another spelling (a case-
    // insensitive file system): that is a rename. Otherwise, on a file system
    // without the no-replace rename, the check comes first.
    struct stat fromInfo {};
    struct stat toInfo {};
    if (::lstat(target.constData(), &toInfo) == 0) {
        const bool same = ::lstat(source.constData(), &fromInfo) == 0 && fromInfo.st_dev == toInfo.st_dev &&
                          fromInfo.st_ino == toInfo.st_ino;
        if (!same) {
            errno = EEXIST;
            return false;
        }
    }
    return ::rename(source.constData(), target.constData()) == 0;
}

JobTask<void> deleteQuietly(QString file)
{
    deleteQuietlyNow(file);
    co_return;
}

namespace {

// The longest start of text that fits both caps, cut where a character as
// the reader sees it (a grapheme cluster) ends: an emoji, a letter with its
// marks or a flag is never split. A first cluster that alone is too long is
// cut between code points, never inside a surrogate pair.
QString cutToFit(const QString& text, qsizetype maxUnits, qsizetype maxBytes)
{
    if (text.size() <= maxUnits && text.toUtf8().size() <= maxBytes) {
        return text;
    }
    auto fits = [&](qsizetype units) {
        return units <= maxUnits && QStringView(text).left(units).toUtf8().size() <= maxBytes;
    };
    qsizetype cut = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = graphemes.toNextBoundary(); end > 0 && fits(end); end = graphemes.toNextBoundary()) {
        cut = end;
    }
    if (cut == 0) {
        for (qsizetype end = 0; end < text.size();) {
            end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
            if (!fits(end)) {
                break;
            }
            cut = end;
        }
    }
    return text.left(cut);
}

} // namespace

QString sanitizeFileName(const QString& name)
{
    QString cleaned = name;
    cleaned.removeIf(isBidiControl);
    // A forbidden character becomes "_" ("a/b" gives "a_b"), unless a space
    // stands beside it, which then stands for it ("Resume / CV" gives
    // "Resume CV", not "Resume _ CV").
    QString kept;
    kept.reserve(cleaned.size());
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned.at(i);
        if (!isForbidden(c)) {
            kept += c;
            continue;
        }
        const bool spaceBefore = !kept.isEmpty() && kept.back() == u' ';
        const bool spaceAfter = i + 1 < cleaned.size() && cleaned.at(i + 1) == u' ';
        if (spaceBefore && spaceAfter) {
            ++i; // one space for both
        } else if (!spaceBefore && !spaceAfter) {
            kept += u'_';
        }
    }
    cleaned = kept;
    // Trailing dots and spaces vanish on some file systems and would make
    // "name." and "name" clash.
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace())) {
        cleaned.chop(1);
    }
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    QString base = dot > 0 ? cleaned.left(dot) : cleaned;
    QString extension = dot > 0 ? cleaned.mid(dot).toLower() : QString();
    if (extension.size() > 1 + maxExtension) {
        // Too long to be a real extension: keep it in the base, where it is cut.
        base = cleaned;
        extension.clear();
    }
    // A leading dot would hide the file (the library skips dot-files); "."
    // and ".." would name a folder instead of a file; a leading "-" reads as
    // an option to any tool the file is handed to.
    base = base.trimmed();
    while (base.startsWith(u'.') || base.startsWith(u'-')) {
        base = base.mid(1).trimmed();
    }
    while (!base.isEmpty() && (base.back() == u'.' || base.back().isSpace())) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QStringLiteral("document");
    }
    if (isWindowsDeviceName(base) || isWindowsDeviceName(base.section(u'.', 0, 0))) {
        base.prepend(u'_');
    }
    // A file system takes 255 bytes a name; the cap leaves room for what the
    // program adds (see maxCleanNameBytes).
    const qsizetype baseBytes = maxCleanNameBytes - extension.toUtf8().size();
    if (base.size() > maxBase || base.toUtf8().size() > baseBytes) {
        base = cutToFit(base, maxBase, baseBytes).trimmed();
        while (!base.isEmpty() && base.back() == u'.') {
            base.chop(1);
        }
        if (base.isEmpty()) {
            base = QStringLiteral("document");
        }
    }
    return base + extension;
}

QString derivedName(const QString& inputPath, const QString& suffix, const QString& extension)
{
    // Leading dots are not part of the stem: ".notes" is named "notes", and
    // an output must never come out hidden (the library skips dot files).
    QString base = QFileInfo(inputPath).fileName();
    while (base.startsWith(u'.')) {
        base.remove(0, 1);
    }
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0) {
        base.truncate(dot);
    }
    if (base.isEmpty()) {
        base = QStringLiteral("file");
    }
    const QString ext = extension.startsWith(u'.') ? extension : QStringLiteral(".") + extension;
    // A tool run again on its own result keeps one suffix; the copy number the
    // library adds to a taken name tells the runs apart. Numbered suffixes
    // (part2, page3) name a place in a series and always stay.
    const QString tail = QStringLiteral("-") + suffix;
    if (!suffix.isEmpty() && !suffix.back().isDigit()) {
        static const QRegularExpression copyNumber(QStringLiteral(" \\(\\d+\\)$"));
        const QString stem = QString(base).remove(copyNumber);
        if (stem.size() > tail.size() && stem.endsWith(tail)) {
            return stem + ext;
        }
    }
    return base + tail + ext;
}

} // namespace orvel
