#include "services/platform/incoming_view_service.h"

#include "core/async_tasks.h"
#include "core/orvel_error.h"
#include "services/io/file_write.h"
#include "services/office/edit_common.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <atomic>

namespace orvel {

namespace {

const std::array<const char*, 6> writeBackNames{"ok", "noPermission", "notFound", "needsPick", "notWritable", "failed"};

struct TakenCopy {
    QString copy; // empty when nothing was copied
    EditSourceStamp original;
};

// Reads original (an editable file is never larger than the editors' limit)
// and writes it as a new file in folder.
TakenCopy copyOnWorker(QString original, QString folder)
{
    TakenCopy taken;
    QFile source(original);
    if (!source.open(QIODevice::ReadOnly)) {
        return taken;
    }
    const QByteArray bytes = source.read(editLimits::fileBytes + 1);
    if (source.error() != QFileDevice::NoError || bytes.size() > editLimits::fileBytes) {
        return taken;
    }
    // One folder per opening keeps the original's name and never meets an earlier copy.
    static std::atomic<int> serial{0};
    const QString slot = QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++serial);
    if (!QDir().mkpath(folder + QLatin1Char('/') + slot)) {
        return taken;
    }
    const QString copy = folder + QLatin1Char('/') + slot + QLatin1Char('/') + QFileInfo(original).fileName();
    if (!writeNewFileDurably(copy, bytes)) {
        return taken;
    }
    taken.copy = copy;
    taken.original = EditSourceStamp::of(QFileInfo(original).absoluteFilePath(), bytes);
    return taken;
}

QByteArray readAllOnWorker(QString file, bool* ok)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    const QByteArray bytes = source.readAll();
    *ok = source.error() == QFileDevice::NoError;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> readAllOf(QString file)
{
    auto ok = std::make_shared<bool>(true);
    QFuture<QByteArray> future = QtConcurrent::run([file, ok] { return readAllOnWorker(file, ok.get()); });
    QByteArray bytes = co_await future;
    if (!*ok) {
        co_return std::nullopt;
    }
    co_return bytes;
}

// Removes the named copy folders (one per opening) in folder; with no names,
// every folder there made before the time before (its name starts with the
// time it was made, in milliseconds).
void removeCopyFolders(QString folder, QStringList names, qint64 before)
{
    const QDir copies(folder);
    if (names.isEmpty()) {
        for (const QString& name :
             copies.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            bool stamped = false;
            const qint64 made = name.section(u'-', 0, 0).toLongLong(&stamped);
            if (!stamped || made < before) {
                names << name;
            }
        }
    }
    for (const QString& name : std::as_const(names)) {
        if (name.isEmpty() || name.contains(u'/')) {
            continue;
        }
        // A link is taken away itself, never followed into.
        const QFileInfo info(copies.filePath(name));
        if (info.isDir() && !info.isSymLink()) {
            QDir(info.filePath()).removeRecursively();
        } else {
            QFile::remove(info.filePath());
        }
    }
}

} // namespace

QString toString(WriteBackResult result)
{
    return QString::fromLatin1(writeBackNames.at(size_t(result)));
}

WriteBackResult writeBackResultFromName(const QString& name)
{
    for (size_t i = 0; i < writeBackNames.size(); ++i) {
        if (name == QLatin1String(writeBackNames.at(i))) {
            return WriteBackResult(i);
        }
    }
    return WriteBackResult::failed;
}

IncomingViewService::IncomingViewService(QString channel, QString copiesFolder)
    : _channel(std::move(channel)), _copiesFolder(std::move(copiesFolder)), _madeAt(QDateTime::currentMSecsSinceEpoch())
{
}

QCoro::Task<std::optional<QString>> IncomingViewService::takeOpened(QString original)
{
    const QFileInfo info(original);
    if (_copiesFolder.isEmpty() || !info.isFile()) {
        co_return std::nullopt;
    }
    QFuture<TakenCopy> future = QtConcurrent::run(copyOnWorker, info.absoluteFilePath(), _copiesFolder);
    TakenCopy taken = co_await future;
    if (taken.copy.isEmpty()) {
        co_return std::nullopt;
    }
    ViewSource source;
    source.sourceUri = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    source.name = info.fileName();
    // The original is replaced through a new file beside it, so its folder must take one.
    source.writeGranted = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
    source.canRequestWrite = false;
    _sources.insert(taken.copy, source);
    _originals.insert(info.absoluteFilePath(), taken.original);
    if (onOpened) {
        onOpened(taken.copy, source.sourceUri);
    }
    co_return taken.copy;
}

void IncomingViewService::forgetClosed(const QStringList& openFiles)
{
    QSet<QString> open;
    for (const QString& file : openFiles) {
        open.insert(QFileInfo(file).absoluteFilePath());
    }
    QStringList closed;
    for (auto it = _sources.begin(); it != _sources.end();) {
        const QString copy = it.key();
        if (open.contains(copy)) {
            _shown.insert(copy);
            ++it;
        } else if (_shown.contains(copy)) {
            _shown.remove(copy);
            // The copy's own folder, the one below the copies folder.
            closed << QFileInfo(QFileInfo(copy).absolutePath()).fileName();
            it = _sources.erase(it);
        } else {
            ++it;
        }
    }
    if (!closed.isEmpty()) {
        QFuture<void> removing = QtConcurrent::run(removeCopyFolders, _copiesFolder, closed, qint64(0));
        Q_UNUSED(removing); // best effort: what is left goes at the next start
    }
}

QCoro::Task<void> IncomingViewService::sweepEarlierCopies()
{
    if (_copiesFolder.isEmpty()) {
        co_return;
    }
    // This run's copies are made after the service was: a copy taken while
    // the sweep runs is never in its way.
    QFuture<void> removing = QtConcurrent::run(removeCopyFolders, _copiesFolder, QStringList(), _madeAt);
    co_await removing;
}

std::optional<ViewSource> IncomingViewService::sourceOf(const QString& file) const
{
    const auto found = _sources.constFind(QFileInfo(file).absoluteFilePath());
    if (found == _sources.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QCoro::Task<WriteBackResult> IncomingViewService::writeBack(QString file)
{
    const std::optional<ViewSource> source = sourceOf(file);
    if (!source || !canSaveToOriginal(*source)) {
        co_return WriteBackResult::notWritable;
    }
    if (!source->writeGranted) {
        auto asking = requestWrite(file);
        const bool granted = co_await asking;
        if (!granted) {
            co_return WriteBackResult::needsPick;
        }
    }
    auto writing = writeTo(file, source->sourceUri);
    const WriteBackResult result = co_await writing;
    co_return result;
}

QCoro::Task<WriteBackResult> IncomingViewService::writeBackToPicked(QString file, PickedOriginal original)
{
    auto writing = writeTo(file, original.uri);
    const WriteBackResult result = co_await writing;
    if (result == WriteBackResult::ok) {
        _sources.insert(QFileInfo(file).absoluteFilePath(), ViewSource{original.uri, original.name, true, false});
    }
    co_return result;
}

QCoro::Task<bool> IncomingViewService::requestWrite(QString file)
{
    // Nobody on this desktop hands out write access afterwards: it was there or not.
    Q_UNUSED(file);
    co_return false;
}

QCoro::Task<std::optional<PickedOriginal>> IncomingViewService::pickToReplace(QString file)
{
    // No picker of files to replace on this desktop.
    Q_UNUSED(file);
    co_return std::nullopt;
}

std::optional<QString> IncomingViewService::replaceMimeType(const QString& name)
{
    const QString extension = QFileInfo(name).suffix().toLower();
    static const QMap<QString, QString> types{
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("odt"), QStringLiteral("application/vnd.oasis.opendocument.text")},
        {QStringLiteral("rtf"), QStringLiteral("application/rtf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
    };
    const auto found = types.constFind(extension);
    if (found == types.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QCoro::Task<WriteBackResult> IncomingViewService::writeTo(QString file, QString address)
{
    const QUrl url(address);
    if (!url.isLocalFile()) {
        co_return WriteBackResult::failed;
    }
    const QString target = QFileInfo(url.toLocalFile()).absoluteFilePath();
    const QFileInfo info(target);
    if (!info.exists()) {
        co_return WriteBackResult::notFound;
    }
    if (!info.isFile()) {
        co_return WriteBackResult::notWritable;
    }
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
        co_return WriteBackResult::noPermission;
    }
    const QFileDevice::Permissions permissions = QFile::permissions(target);
    // Without a record of the original (a file picked to replace) any content may be replaced.
    EditSourceStamp expected = _originals.value(target);
    try {
        auto reading = readAllOf(file);
        const std::optional<QByteArray> bytes = co_await reading;
        if (!bytes) {
            co_return WriteBackResult::failed;
        }
        auto writing = withTimeout(writeOverEditSource(target, *bytes, expected), writeTimeout,
                                   QStringLiteral("IncomingViewService.writeBack"), LateFailure::logged);
        const EditSourceStamp written = co_await writing;
        // The replacement is a new file: it keeps the original's permissions.
        QFile::setPermissions(target, permissions);
        if (written.names(target)) {
            _originals.insert(target, written);
        }
        co_return WriteBackResult::ok;
    } catch (const DocEditException& error) {
        // changedOnDisk: another program changed the original since it was opened, and its work stays.
        qDebug().noquote() << "Orvel write-back refused:" << error.toString();
        co_return WriteBackResult::failed;
    } catch (const OrvelError& error) {
        qDebug().noquote() << "Orvel write-back failed:" << error.message();
        co_return WriteBackResult::failed;
    }
}

} // namespace orvel
