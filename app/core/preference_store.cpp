#include "core/preference_store.h"

#include "core/app_exception.h"
#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/private_folder.h"
#include "core/staging_file.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray snapshotOf(const QJsonObject& values)
{
    return QJsonDocument(values).toJson(QJsonDocument::Compact);
}

// The name of an entry's raw text, for the log: what stands before its colon.
QString entryName(const QByteArray& entry)
{
    const qsizetype colon = entry.indexOf(':');
    return QString::fromUtf8(entry.left(colon < 0 ? 64 : std::min<qsizetype>(colon, 64))).trimmed();
}

// The entries of an oversized preference file, read a chunk at a time: each
// top-level entry is cut out by its separators (outside strings and nested
// values) and kept while the entries kept so far fit within budget bytes, so
// memory stays bounded by the budget whatever the file holds. An entry that
// does not parse, or would pass the budget, is left out and named in dropped.
// Nothing when the file is not an object that ends.
QJsonObject salvageEntries(const QString& path, qint64 budget, QStringList* dropped)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject kept;
    qint64 used = 1; // the braces, less the comma the first entry does not need
    QByteArray entry;
    bool overflow = false;
    bool started = false;
    bool ended = false;
    bool inString = false;
    bool escaped = false;
    qint64 depth = 0;
    auto finishEntry = [&] {
        const QByteArray text = entry.trimmed();
        entry.clear();
        if (text.isEmpty()) {
            return;
        }
        if (overflow) {
            overflow = false;
            dropped->append(entryName(text));
            return;
        }
        const QJsonDocument one = QJsonDocument::fromJson("{" + text + "}");
        if (!one.isObject() || one.object().size() != 1) {
            dropped->append(entryName(text));
            return;
        }
        const QJsonObject pair = one.object();
        const qint64 size = snapshotOf(pair).size() - 1; // as the file will hold it, with its comma
        if (used + size > budget) {
            dropped->append(entryName(text));
            return;
        }
        kept.insert(pair.begin().key(), pair.begin().value());
        used += size;
    };
    char chunk[64 * 1024];
    while (!ended) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        for (qint64 i = 0; i < got && !ended; ++i) {
            const char c = chunk[i];
            if (!started) {
                if (c == '{') {
                    started = true;
                } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                    return {};
                }
                continue;
            }
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth == 0) {
                finishEntry();
                ended = true;
                continue;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == ',' && depth == 0) {
                finishEntry();
                continue;
            }
            if (overflow) {
                continue;
            }
            if (used + entry.size() + 1 >= budget) {
                overflow = true; // what is read so far stays, to name the entry
                continue;
            }
            entry.append(c);
        }
    }
    return ended ? kept : QJsonObject();
}

bool writeSnapshot(QString path, QByteArray bytes)
{
    QString error;
    if (!replaceFileAtomically(path, bytes, &error)) {
        qWarning().noquote() << "Preferences could not be saved:" << error;
        return false;
    }
    return true;
}

} // namespace

bool replaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error, int mode)
{
    const QFileInfo target(path);
    const QString partPath = uniqueStagingPath(path);
    const QByteArray part = QFile::encodeName(partPath);
    auto fail = [&](const char* what) {
        if (error) {
            *error = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), partPath, QString::fromLocal8Bit(std::strerror(errno)));
        }
        const int saved = errno;
        (void)::unlink(part.constData()); // best effort on an already failing write
        errno = saved;
        return false;
    };

    // A file only its owner may read lives in a folder only its owner may enter.
    const bool privateFile = (mode & 077) == 0;
    if (!(privateFile ? makePrivateFolder(target.absolutePath()) : QDir().mkpath(target.absolutePath()))) {
        if (error) {
            *error = QStringLiteral("cannot create folder %1").arg(target.absolutePath());
        }
        return false;
    }
    const int fd = createStagingFile(partPath, mode);
    if (fd < 0) {
        if (error) {
            *error = QStringLiteral("cannot create %1: %2").arg(partPath, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false; // not ours to remove: whatever is there was there before
    }
    // The umask may only take bits off a user's file; a private file has exactly its mode.
    if (privateFile && ::fchmod(fd, mode_t(mode)) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("cannot set the mode of");
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("cannot write");
    }
    if (::close(fd) != 0) {
        return fail("cannot close");
    }
    if (::rename(part.constData(), QFile::encodeName(path).constData()) != 0) {
        return fail("cannot rename");
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

QString PreferenceStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

PreferenceStore::PreferenceStore(QString folder, QObject* parent)
    : QObject(parent)
    , _writer(std::make_unique<QThreadPool>())
{
    _writer->setMaxThreadCount(1);
    if (folder.isEmpty()) {
        folder = defaultFolder();
    }
    _filePath = QDir(folder).filePath(QString::fromLatin1(fileName));
    load();
}

PreferenceStore::~PreferenceStore()
{
    _writer->waitForDone();
}

void PreferenceStore::load()
{
    if (!QFileInfo::exists(_filePath)) {
        return;
    }
    QByteArray bytes;
    try {
        bytes = readJsonFile(_filePath, maxFileBytes);
    } catch (const FileSystemError& error) {
        qWarning().noquote() << "Preferences could not be read:" << error.osMessage();
        return;
    } catch (const InvalidInputError& error) {
        qWarning().noquote() << "Preferences refused:" << error.message();
        // Written before the cap held: keep what fits of it, and the whole
        // file aside.
        QStringList dropped;
        if (QFileInfo(_filePath).size() <= maxScannedBytes) {
            _values = salvageEntries(_filePath, maxFileBytes, &dropped);
        }
        if (!dropped.isEmpty()) {
            qWarning().noquote() << "Preferences left out as too large or unreadable:" << dropped.join(QStringLiteral(", "));
        }
        setAside();
        if (!_values.isEmpty()) {
            // At once: with the file aside, the next start would find nothing.
            (void)QtConcurrent::run(_writer.get(), writeSnapshot, _filePath, snapshotOf(_values));
        }
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        _values = doc.object();
        return;
    }
    setAside();
}

void PreferenceStore::setAside()
{
    // Keep what was there for inspection instead of overwriting it with the
    // next write.
    const QString aside = _filePath + QStringLiteral(".damaged");
    (void)QFile::remove(aside); // an older copy that stays makes the rename below fail, which is reported
    if (!QFile::rename(_filePath, aside)) {
        qWarning().noquote() << "Damaged preferences could not be set aside:" << _filePath;
    } else {
        qWarning().noquote() << "Damaged preferences moved to" << aside;
    }
}

bool PreferenceStore::contains(const QString& key) const
{
    return _values.contains(key);
}

QStringList PreferenceStore::keys() const
{
    return _values.keys();
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isString()) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // JSON numbers are doubles; only whole values in the exactly representable
    // range count as integers.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0) {
        return std::nullopt;
    }
    return qint64(d);
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isBool()) {
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) {
            return std::nullopt;
        }
        list.append(item.toString());
    }
    return list;
}

QCoro::Task<bool> PreferenceStore::setString(QString key, QString value)
{
    return put(std::move(key), value);
}

QCoro::Task<bool> PreferenceStore::setInt(QString key, qint64 value)
{
    return put(std::move(key), double(value));
}

QCoro::Task<bool> PreferenceStore::setDouble(QString key, double value)
{
    return put(std::move(key), value);
}

QCoro::Task<bool> PreferenceStore::setBool(QString key, bool value)
{
    return put(std::move(key), value);
}

QCoro::Task<bool> PreferenceStore::setStringList(QString key, QStringList value)
{
    return put(std::move(key), QJsonArray::fromStringList(value));
}

QCoro::Task<bool> PreferenceStore::remove(QString key)
{
    _values.remove(key);
    return persist(key, snapshotOf(_values));
}

QCoro::Task<bool> PreferenceStore::clear()
{
    _values = QJsonObject();
    return persist(QString(), snapshotOf(_values));
}

QCoro::Task<bool> PreferenceStore::put(QString key, QJsonValue value)
{
    // A coroutine, so the refusal reaches the caller when it awaits; it runs
    // at once up to the write, like every change.
    const auto before = _values.constFind(key);
    const std::optional<QJsonValue> previous =
        before == _values.constEnd() ? std::nullopt : std::optional<QJsonValue>(before.value());
    _values.insert(key, value);
    QByteArray bytes = snapshotOf(_values);
    if (bytes.size() > maxFileBytes) {
        if (previous) {
            _values.insert(key, *previous);
        } else {
            _values.remove(key);
        }
        qWarning().noquote() << "Preference" << key << "refused: the file would be" << bytes.size() << "bytes";
        throw AppException(AppErrorCode::preferencesFull);
    }
    auto result = co_await persist(std::move(key), std::move(bytes));
    co_return result;
}

QCoro::Task<bool> PreferenceStore::persist(QString key, QByteArray bytes)
{
    // The snapshot is taken by the caller, at the change, so the file always
    // holds a state that existed, in the order the changes were made.
    emit changed(key);
    const bool ok = co_await QtConcurrent::run(_writer.get(), writeSnapshot, _filePath, bytes);
    co_return ok;
}

QCoro::Task<void> PreferenceStore::flush()
{
    // The writer is serial: a no-op queued behind every earlier write
    // finishes after all of them.
    const auto nothing = [] {};
    co_await QtConcurrent::run(_writer.get(), nothing);
}

} // namespace orvel
