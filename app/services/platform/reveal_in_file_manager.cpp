/*
 * Shows a file in the desktop's file manager. On Windows it starts Explorer with the file
 * selected, using the command line built by revealCommand. Elsewhere it asks the file manager over
 * D-Bus to show the item, and if that fails opens the containing folder, without a selection,
 * through xdg-open or, where that is not found, the desktop services; NoFileManagerError is thrown
 * when the chosen fallback fails too.
 */
#include "services/platform/reveal_in_file_manager.h"

#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "services/platform/no_file_manager_error.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <stdexcept>

namespace orvel {

namespace {

QString absolutePathOf(const QString& file) { return QFileInfo(file).absoluteFilePath(); }

// A quote would end the quoted path in Explorer's argument early, so it is refused, as are control
// characters below 0x20 such as a tab (0x09).
bool windowsCanName(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    for (QChar c : path) {
        if (c == u'"' || c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

QCoro::Task<bool> askFileManager(QDBusConnection bus, QStringList uris)
{
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URIs first and a startup id second.
    call << uris << QString();
    // A file manager that does not answer within 5000 ms counts as an error, which sends the
    // caller on to the fallback.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    co_return !watcher->isError();
}

#ifndef Q_OS_WIN
// Runs the opener on url: true when it ended well, or is still running after
// a while (it waits for the file manager it started: the folder is open).
QCoro::Task<bool> openedWith(QString opener, QUrl url)
{
    constexpr int openerWaitMs = 5000;
    auto process = std::make_unique<QProcess>();
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto watched = qCoro(*process);
    const bool started = co_await watched.start();
    if (!started) {
        co_return false;
    }
    const bool finished = co_await watched.waitForFinished(openerWaitMs);
    if (!finished) {
        // Destroying a QProcess kills its running program, so ownership is released and the object
        // deletes itself once the program ends.
        QProcess* running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        co_return true;
    }
    // The exit code means something only after a normal exit, hence both tests.
    co_return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}
#endif

} // namespace

// With windowsFolder C:/Windows/ the program is C:\Windows\explorer.exe, and C:/docs/a b.pdf gives
// /select,"C:\docs\a b.pdf". Trailing separators are cut so that none is doubled.
std::optional<RevealCommand> revealCommand(const QString& absolutePath, const QString& windowsFolder)
{
    if (!windowsCanName(absolutePath)) {
        return std::nullopt;
    }
    QString folder = windowsFolder;
    folder.replace(u'/', u'\\');
    while (folder.endsWith(u'\\')) {
        folder.chop(1);
    }
    QString path = absolutePath;
    path.replace(u'/', u'\\');
    return RevealCommand{folder + QStringLiteral("\\explorer.exe"),
                         QStringLiteral("/select,\"") + path + QLatin1Char('"')};
}

// Makes the path absolute and percent-encodes it, so a space becomes %20.
QStringList revealUris(const QString& file)
{
    return {QUrl::fromLocalFile(absolutePathOf(file)).toString(QUrl::FullyEncoded)};
}

QCoro::Task<void> revealInFileManager(QString file)
{
    co_await revealInFileManager(std::move(file), QDBusConnection::sessionBus());
}

QCoro::Task<void> revealInFileManager(QString file, QDBusConnection bus)
{
    const QString path = absolutePathOf(file);
#ifdef Q_OS_WIN
    Q_UNUSED(bus);
    QString windowsFolder = qEnvironmentVariable("SystemRoot");
    if (windowsFolder.isEmpty()) {
        windowsFolder = QStringLiteral("C:\\Windows");
    }
    const auto command = revealCommand(path, windowsFolder);
    if (!command) {
        throw InvalidInputError("the path cannot be shown in Explorer");
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(command->program);
    // Passed verbatim: setArguments would add its own quoting around an argument that already
    // holds quotes.
    process->setNativeArguments(command->argument);
    auto watched = qCoro(*process);
    const bool started = co_await watched.start();
    if (!started) {
        throw OperationError("Explorer could not be started");
    }
    // Explorer's exit code and output mean nothing here.
    co_await watched.waitForFinished(-1);
#else
    const auto uris = revealUris(path);
    const bool shown = co_await askFileManager(bus, uris);
    if (shown) {
        co_return;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // The freedesktop opener first, and awaited: started and left alone, as
    // the desktop services start it, it fails unseen where no handler for
    // folders is set up.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // An installed xdg-open decides alone: if it fails, the desktop services are not tried and the
    // error follows.
    if (!opener.isEmpty()) {
        const bool opened = co_await openedWith(opener, folder);
        if (opened) {
            co_return;
        }
    } else if (QDesktopServices::openUrl(folder)) {
        co_return;
    }
    throw NoFileManagerError(path);
#endif
}

} // namespace orvel
