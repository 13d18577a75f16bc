#include "services/platform/reveal_in_file_manager.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "core/operation_error.h"
#include "l10n/app_localizations.h"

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
    call << uris << QString();
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    co_return !watcher->isError();
}

} // namespace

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
    process->setNativeArguments(command->argument);
    if (!co_await qCoro(*process).start()) {
        throw OperationError("Explorer could not be started");
    }
    // Explorer's exit code and output mean nothing here.
    co_await qCoro(*process).waitForFinished(-1);
#else
    if (co_await askFileManager(bus, revealUris(path))) {
        co_return;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (QDesktopServices::openUrl(folder)) {
        co_return;
    }
    // Platforms without desktop services (offscreen, minimal) still have the
    // freedesktop opener; it gets the URL as its one argument.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !QProcess::startDetached(opener, {folder.toString(QUrl::FullyEncoded)})) {
        // The user's setup, not a fault: say so rather than "something went wrong".
        throw AppException(currentL10n()->coreNoFileManager());
    }
#endif
}

} // namespace orvel
