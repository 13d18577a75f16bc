/*
 * Carries out what the user picks in the share dialog: save copies, show in a folder, copy paths
 * or write an e-mail. It also exports single files and opens them in other applications. Dialog
 * plugins answer through callbacks, which the helpers at the top turn into awaitable results.
 * share() asks the replaceable sheet field, handles saved copies itself and hands the other
 * choices to carryOut(); it records files only after that step has returned without an exception.
 * exportCopy() falls back to share() for large files and otherwise remembers a label of the place
 * it saved to.
 */
#include "services/platform/share_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/latch.h"
#include "core/launchable_file.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "services/io/file_write.h"
#include "services/library/shared_documents_service.h"
#include "services/platform/reveal_in_file_manager.h"
#include "services/plugins/file_selector_plugin.h"
#include "services/plugins/url_launcher_plugin.h"

#include <QClipboard>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace orvel {

namespace {

// The plugin type names its own channel, so the type alone selects the plugin. A null registry
// gives a null result, which callers must test before use.
template <typename T>
T* pluginOf(PluginRegistry* plugins)
{
    return plugins ? plugins->pluginAs<T>(QString::fromLatin1(T::channel)) : nullptr;
}

// Waits for a plugin's one answer.
template <typename T>
struct PluginAnswer {
    // The callback sets value before it releases this latch, so the waiting coroutine reads a
    // finished answer.
    Latch done;
    T value{};
};

// Parameters are taken by value because the coroutine may still run after the calling expression
// has ended; references to temporaries would dangle after the first suspension.
QCoro::Task<SharePlugin::Choice> askSheet(PluginRegistry* plugins, QStringList files)
{
    SharePlugin* plugin = pluginOf<SharePlugin>(plugins);
    // Without a plugin no callback would ever come and the wait below would not end, so the sheet
    // counts as dismissed and share() returns false.
    if (!plugin) {
        co_return SharePlugin::Choice::dismissed;
    }
    const auto l10n = currentL10n();
    // The texts are matched by position, so their order must follow the one SharePlugin::Texts
    // declares; a swapped pair would still compile and label the wrong buttons.
    SharePlugin::Texts texts{l10n->signRouteShare(), l10n->desktopMenuSaveCopy(), l10n->uiActionShowInFolder(),
                             l10n->uiShareCopyPath(),  l10n->uiActionEmail(),      l10n->uiCancel()};
    // Owned by both this coroutine and the callback, so the answer stays valid whichever of the
    // two is destroyed first.
    auto answer = std::make_shared<PluginAnswer<SharePlugin::Choice>>();
    plugin->share(files, texts, [answer](SharePlugin::Choice choice) {
        answer->value = choice;
        answer->done.release();
    });
    co_await answer->done.wait();
    co_return answer->value;
}

// Asks for a target first and writes the bytes afterwards, so a cancelled dialog leaves nothing on
// disk. A missing plugin gives the same empty result as a cancelled dialog.
QCoro::Task<std::optional<QString>> saveWithDialog(PluginRegistry* plugins, QString title, QString suggestedName,
                                                   QByteArray bytes)
{
    FileSelectorPlugin* plugin = pluginOf<FileSelectorPlugin>(plugins);
    if (!plugin) {
        co_return std::nullopt;
    }
    auto answer = std::make_shared<PluginAnswer<std::optional<QString>>>();
    plugin->saveFile(title, suggestedName, [answer](std::optional<QString> target) {
        answer->value = std::move(target);
        answer->done.release();
    });
    co_await answer->done.wait();
    if (!answer->value) {
        co_return std::nullopt;
    }
    const QString written = co_await writeBytesAtomic(*answer->value, bytes);
    co_return QUrl::fromLocalFile(written).toString();
}

// The helper as configured, else as found on the PATH; empty when missing.
QString shareProgram(const QString& configured, const QString& name)
{
    // A configured program that is not executable counts as missing; it does not fall back to the
    // PATH.
    if (!configured.isEmpty()) {
        return QFileInfo(configured).isExecutable() ? configured : QString();
    }
    return QStandardPaths::findExecutable(name);
}

// The desktop file of the default application for a MIME type, as xdg-mime
// names it (empty: there is none); none when xdg-mime could not be asked.
QCoro::Task<std::optional<QString>> defaultApplicationFor(QString mime, QString type)
{
    // Callers pass the result of shareProgram() straight in, so an empty name means that xdg-mime
    // was not found.
    if (mime.isEmpty()) {
        co_return std::nullopt;
    }
    QProcess query;
    query.setProgram(mime);
    query.setArguments({QStringLiteral("query"), QStringLiteral("default"), type});
    auto watched = qCoro(query);
    const bool started = co_await watched.start();
    if (!started) {
        co_return std::nullopt;
    }
    // The limit keeps a hanging helper from blocking the caller for good: after 5 seconds the
    // question counts as unanswered.
    const bool finished = co_await watched.waitForFinished(5000);
    if (!finished) {
        query.kill();
        // Gives the killed process up to a second to end while the event loop keeps running; a
        // QProcess destroyed while its program still runs blocks until that program is gone.
        co_await watched.waitForFinished(1000);
        co_return std::nullopt;
    }
    // Only a crash counts as "could not be asked". The exit code is left alone, since a non-zero
    // one may simply mean that the type has no default application.
    if (query.exitStatus() != QProcess::NormalExit) {
        co_return std::nullopt;
    }
    // xdg-mime answers nothing (and may exit non-zero) for a type without one.
    co_return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

// Loads the whole file into memory. A file that cannot be opened, for whatever reason, is reported
// as gone.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        throw AppException(currentL10n()->coreErrFileGone());
    }
    return f.readAll();
}

} // namespace

// Both default steps capture the registry pointer and not the service, so either field can be
// replaced without touching the other. The registry has to outlive them.
ShareService::ShareService(SharedDocumentsService* shared, PreferenceStore* preferences, PluginRegistry* plugins)
    : saveFunction([plugins](QString title, QString name, QByteArray bytes) {
          // This lambda is no coroutine itself: it moves the values into the frame of
          // saveWithDialog(), so the running task does not depend on the closure.
          return saveWithDialog(plugins, std::move(title), std::move(name), std::move(bytes));
      }),
      shareSheet([plugins](QStringList files) { return askSheet(plugins, std::move(files)); }),
      _shared(shared),
      _preferences(preferences),
      _plugins(plugins)
{
}

// Returns true once the chosen action has gone through, false when the sheet was dismissed or
// every save dialog was cancelled. Failures arrive as exceptions and skip the recording at the
// end.
QCoro::Task<bool> ShareService::share(QStringList files, QString subject, QString text, bool track)
{
    if (files.isEmpty()) {
        throw AppException(currentL10n()->coreShareNothing());
    }
    const SharePlugin::Choice choice = co_await shareSheet(files);
    if (choice == SharePlugin::Choice::dismissed) {
        co_return false;
    }
    if (choice == SharePlugin::Choice::saveCopy) {
        // Every save dialog cancelled: nothing left the application.
        bool saved = false;
        const auto l10n = currentL10n();
        for (const QString& file : files) {
            const QString title = l10n->coreShareSaveDialogTitle();
            const QString fileName = QFileInfo(file).fileName();
            // Each file is read before its own dialog opens, so an unreadable file throws here
            // even when copies of earlier files have already been written.
            const auto location = co_await saveFunction(title, fileName, readAll(file));
            // One written copy is enough: with three files and two cancelled dialogs, saved still
            // ends up true.
            saved = saved || location.has_value();
        }
        if (!saved) {
            co_return false;
        }
    } else {
        co_await carryOut(choice, files, subject, text);
    }
    if (track) {
        for (const QString& file : files) {
            ShareDetails details;
            // Blank text leaves the note unset; other text is stored as given, without trimming.
            if (!text.trimmed().isEmpty()) {
                details.note = text;
            }
            co_await _shared->add(file, ShareStatus::sent, details);
        }
    }
    co_return true;
}

// Builds the body from the text, a blank line and one absolute path per line. Relative paths are
// resolved, as the mail program may run in another folder.
QUrl ShareService::emailDraft(const QStringList& files, const QString& subject, const QString& text)
{
    QStringList lines;
    if (!text.isEmpty()) {
        lines << text << QString();
    }
    for (const QString& file : files) {
        lines << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    }
    QUrlQuery query;
    // Without a subject a single file lends its name, so "plan.pdf" alone gives the subject
    // "plan.pdf"; with several files the subject is left out.
    const QString shownSubject =
        subject.isEmpty() ? (files.size() == 1 ? QFileInfo(files.first()).fileName() : QString()) : subject;
    if (!shownSubject.isEmpty()) {
        // QUrlQuery expects values that are already percent-encoded. "R&D 1" becomes "R%26D%201";
        // a bare "&" would end the subject and start another query item.
        query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(shownSubject)));
    }
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(lines.join(u'\n'))));
    QUrl url(QStringLiteral("mailto:"));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Needs a non-empty list, which share() has checked, because the folder choice takes the first
// file. It returns normally only when the action went through; share() relies on that before it
// records anything.
QCoro::Task<void> ShareService::carryOut(SharePlugin::Choice choice, QStringList files, QString subject, QString text)
{
    switch (choice) {
    case SharePlugin::Choice::showInFolder:
        // Only the first file is revealed, even when several are shared.
        co_await revealInFileManager(files.first());
        break;
    case SharePlugin::Choice::copyPath: {
        QStringList paths;
        for (const QString& file : files) {
            paths << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
        }
        QGuiApplication::clipboard()->setText(paths.join(u'\n'));
        break;
    }
    case SharePlugin::Choice::email: {
        // A mail program that takes attachments gets the files themselves;
        // the bare mailto: draft, with the paths in its text, is the fallback.
        QCoro::Task<bool> asking = canEmail();
        const bool canMail = co_await std::move(asking);
        if (canMail) {
            // The recipient stays empty, so the user fills it in within the mail program. email()
            // repeats the canEmail() check, as it can also be called directly.
            QCoro::Task<void> composing = email(files, QString(), subject, text);
            co_await std::move(composing);
            break;
        }
        UrlLauncherPlugin* launcher = pluginOf<UrlLauncherPlugin>(_plugins);
        // A missing launcher and a refused mailto: address end in the same message, since neither
        // leaves a way to write the mail.
        if (!launcher || !launcher->openUrl(emailDraft(files, subject, text))) {
            throw AppException(currentL10n()->coreShareNoEmail());
        }
        break;
    }
    // Reached by no choice from share(), which deals with a dismissed sheet and with saved copies
    // before it calls this method.
    default:
        break;
    }
}

// Both helpers must be present: xdg-email composes the draft, and xdg-mime tells whether a mail
// program stands behind it.
QCoro::Task<bool> ShareService::canEmail()
{
    const QString composer = shareProgram(emailProgram, QStringLiteral("xdg-email"));
    const QString mime = shareProgram(mimeProgram, QStringLiteral("xdg-mime"));
    if (composer.isEmpty() || mime.isEmpty()) {
        co_return false;
    }
    auto asking = defaultApplicationFor(mime, QStringLiteral("x-scheme-handler/mailto"));
    const std::optional<QString> handler = co_await std::move(asking);
    // No value means that xdg-mime could not be asked, an empty one that no application is set for
    // mailto: links. Either way the answer is false.
    co_return handler && !handler->isEmpty();
}

// Checks everything before starting the helper: the list, each file, then the mail setup. One
// missing file stops the whole draft, so none opens with only part of the attachments.
QCoro::Task<void> ShareService::email(QStringList files, QString recipient, QString subject, QString body)
{
    const auto l10n = currentL10n();
    if (files.isEmpty()) {
        throw AppException(l10n->coreShareNothing());
    }
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) {
            throw AppException(l10n->coreErrFileGone());
        }
    }
    const bool ready = co_await canEmail();
    if (!ready) {
        throw AppException(l10n->coreShareNoEmail());
    }
    QStringList arguments{QStringLiteral("--utf8")};
    if (!subject.isEmpty()) {
        arguments << QStringLiteral("--subject") << subject;
    }
    if (!body.isEmpty()) {
        arguments << QStringLiteral("--body") << body;
    }
    for (const QString& file : files) {
        // Paths are made absolute so that they do not depend on the folder the helper or the mail
        // program works in.
        arguments << QStringLiteral("--attach") << QFileInfo(file).absoluteFilePath();
    }
    for (const QString& address : recipient.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = address.trimmed();
        // An address is never read as one of the helper's options.
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'-')) {
            arguments << trimmed;
        }
    }
    // Held on the heap rather than in the coroutine frame, because the process may have to live on
    // after this method returns.
    auto process = std::make_unique<QProcess>();
    process->setProgram(shareProgram(emailProgram, QStringLiteral("xdg-email")));
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto watched = qCoro(*process);
    const bool started = co_await watched.start();
    if (!started) {
        throw AppException(l10n->coreShareNoEmail());
    }
    const bool finished = co_await watched.waitForFinished(emailWaitMs);
    if (!finished) {
        // The helper waits for a mail program it started: the draft is open.
        QProcess* running = process.release();
        // From here the process owns itself and is deleted once it finishes. Destroying it with
        // the coroutine would kill the helper while the user is still writing.
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        co_return;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        throw AppException(l10n->coreShareNoEmail());
    }
}

// Returns the label of the written place. An empty result means either a cancelled dialog or a
// file that went through the share sheet, so callers cannot tell the two apart.
QCoro::Task<std::optional<QString>> ShareService::exportCopy(QString file, bool cloud, QString fileName)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        throw AppException(currentL10n()->coreErrFileGone());
    }
    // The save step takes the whole content as bytes in memory, which the limit keeps bounded. A
    // file of exactly 26214400 bytes still gets the dialog; one byte more goes to the sheet.
    if (info.size() > saveDialogLimit) {
        // A braced list in a coroutine trips g++ 12; build it first.
        QStringList one;
        one << file;
        // Called with track off, so this detour adds no "sent" record.
        co_await share(one, QString(), QString(), false);
        co_return std::nullopt;
    }
    const auto l10n = currentL10n();
    // The cloud flag changes nothing but the dialog title; the file takes the same path either
    // way.
    const QString title = cloud ? cloudSaveDialogTitle(*l10n) : l10n->coreShareSaveDialogTitle();
    const QString name = fileName.isEmpty() ? info.fileName() : fileName;
    const std::optional<QString> location = co_await saveFunction(title, name, readAll(file));
    if (!location) {
        co_return std::nullopt;
    }
    const QString label = placeLabel(*location);
    // A remembered place that cannot be stored is not worth failing a save
    // that has happened.
    co_await _preferences->setString(QString::fromLatin1(lastLocationKey), label);
    co_return label;
}

// Tries the launcher first and looks for the cause only after it failed, so xdg-mime is not
// started when the file opens normally.
QCoro::Task<void> ShareService::openExternally(QString file)
{
    const QFileInfo info(file);
    const auto l10n = currentL10n();
    if (!info.exists()) {
        throw AppException(l10n->coreErrFileGone());
    }
    if (!info.isReadable()) {
        throw AppException(l10n->coreShareNotAllowed());
    }
    // The desktop would run a program, script, launcher or installer rather
    // than show it.
    if (isLaunchableFile(info.absoluteFilePath())) {
        throw AppException(l10n->coreShareProgramRefused());
    }
    UrlLauncherPlugin* launcher = pluginOf<UrlLauncherPlugin>(_plugins);
    if (launcher && launcher->openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) {
        co_return;
    }
    // The desktop only says whether some application took the file; its
    // MIME defaults tell a type nothing opens from an opener that failed.
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    auto asking = defaultApplicationFor(shareProgram(mimeProgram, QStringLiteral("xdg-mime")), type);
    const std::optional<QString> handler = co_await std::move(asking);
    // The failure counts as the application's only if there was a launcher and a default
    // application is known. In the other cases, including an xdg-mime that gave no answer, the
    // message is that no application opens the file.
    const bool someAppOpensIt = launcher && handler && !handler->isEmpty();
    throw AppException(someAppOpensIt ? l10n->coreShareOpenFailed() : l10n->coreShareNoApp());
}

std::optional<QString> ShareService::lastSaveLocation() const
{
    return _preferences->getString(QString::fromLatin1(lastLocationKey));
}

// Makes a location readable. Local files show their native path; for other URIs the last path
// segment is decoded, and a URI without a path is decoded as a whole.
QString ShareService::placeLabel(const QString& uri)
{
    const QUrl url(uri);
    if (url.isLocalFile()) {
        return QDir::toNativeSeparators(url.toLocalFile());
    }
    QString segment = uri;
    // The path is split while still encoded, so a "%2F" inside the last segment does not cut it.
    // ".../primary%3ADocs%2Fa.pdf" keeps "primary%3ADocs%2Fa.pdf", which decodes to
    // "primary:Docs/a.pdf".
    const QString path = url.path(QUrl::FullyEncoded);
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) {
        segment = parts.last();
    }
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    // Drops a prefix up to the first colon, but only when the rest holds a slash or a dot and so
    // looks like a path or file name: "primary:Docs/a.pdf" becomes "Docs/a.pdf", while "item:1234"
    // stays whole.
    static const QRegularExpression storagePrefix(QStringLiteral("^[^:/]+:(.*[/.].*)$"));
    const QRegularExpressionMatch match = storagePrefix.match(decoded);
    return match.hasMatch() ? match.captured(1) : decoded;
}

} // namespace orvel
