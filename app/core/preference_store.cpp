#include "core/preference_store.h"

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

#include <cerrno>
#include <cmath>
#include <cstring>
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
        setAside();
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
    _values.insert(key, value);
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::setInt(QString key, qint64 value)
{
    _values.insert(key, double(value));
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::setDouble(QString key, double value)
{
    _values.insert(key, value);
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::setBool(QString key, bool value)
{
    _values.insert(key, value);
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::setStringList(QString key, QStringList value)
{
    _values.insert(key, QJsonArray::fromStringList(value));
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::remove(QString key)
{
    _values.remove(key);
    return persist(std::move(key));
}

QCoro::Task<bool> PreferenceStore::clear()
{
    _values = QJsonObject();
    return persist(QString());
}

QCoro::Task<bool> PreferenceStore::persist(QString key)
{
    // The snapshot is taken now, so the file always holds a state that
    // existed, in the order the changes were made.
    const QByteArray bytes = QJsonDocument(_values).toJson(QJsonDocument::Compact);
    emit changed(key);
    const bool ok = co_await QtConcurrent::run(_writer.get(), writeSnapshot, _filePath, bytes);
    co_return ok;
}

QCoro::Task<void> PreferenceStore::flush()
{
    // The writer is serial: a no-op queued behind every earlier write
    // finishes after all of them.
    co_await QtConcurrent::run(_writer.get(), [] {});
}

} // namespace orvel
