/*
 * Backs up library documents to the connected cloud store, restores them and frees local copies
 * that the store still holds. enqueue feeds the queue, pump starts one run at a time, and the
 * run's job sends file after file, checks each by size and checksum and records it in the index,
 * keyed by stored path. State queries, restore and free-up all read that index, which is saved
 * locally in batches and sent to the store once the queue is drained. The coroutines take self
 * explicitly, and many compare _provider again after a wait, because a sign-out or switch may have
 * happened meanwhile.
 */
#include "services/cloud/cloud_backup_service.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/error_log_text.h"
#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/latch.h"
#include "core/preference_store.h"
#include "core/run_on_worker.h"
#include "core/staging_file.h"
#include "l10n/app_localizations.h"
#include "services/cloud/cloud_provider.h"
#include "services/cloud/cloud_settings_backup.h"
#include "services/io/file_write.h"
#include "services/jobs/describe_error.h"
#include "services/jobs/job.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_manager.h"
#include "services/library/library_service.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/markup/markup_sidecar.h"
#include "services/signatures/signature_vault_service.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

namespace orvel {

namespace {

// noquote() keeps Qt from wrapping the text in quotes and escaping characters in it.
void cloudLog(const QString& line)
{
    qWarning().noquote() << line;
}


// The timer's callback shares ownership of the latch, so the latch is still there when the timer
// fires, even if the waiting coroutine has been destroyed.
QCoro::Task<void> cloudPause(std::chrono::milliseconds ms)
{
    auto elapsed = std::make_shared<Latch>();
    QTimer::singleShot(ms, [elapsed] { elapsed->release(); });
    QCoro::Task<void> waited = elapsed->wait();
    co_await std::move(waited);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Milliseconds since the epoch, the same unit as CloudIndexEntry::modified, so matchesIndex can
// compare the two directly.
qint64 modifiedMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

// The worker's half of an index write: the old index stays in place until
// the new one, flushed to the device, is renamed over it. Throws on failure.
void writeCloudIndexFile(CloudIndexList entries, QString path)
{
    // The reason comes back through problem; raising it as an exception carries it from the worker
    // to the coroutine that awaits the write.
    QString problem;
    if (!replaceFileAtomically(path, encodeCloudIndex(entries), &problem)) {
        throw FileSystemError(FileSystemErrorKind::general, path, problem);
    }
}

// The index array, or none for a file that is not one: damaged, or larger
// than any index of real use (read no further than the cap).
std::optional<OrderedJson> readCloudIndexFile(QString path)
{
    // Just the refusal for size is handled here. Any other exception passes to the caller, so
    // callers have to handle both an empty result and a throw.
    QByteArray text;
    try {
        text = readJsonFile(path, CloudBackupService::maxIndexBytes);
    } catch (const InvalidInputError& tooLarge) {
        cloudLog(QStringLiteral("cloud index refused: ") + QString::fromUtf8(tooLarge.what()));
        return std::nullopt;
    }
    return decodeCloudIndex(text);
}

// Whether path is a regular file (a folder) itself, not a link to one.
bool isPlainFile(const QString& path)
{
    // isFile() follows links, so a link to a regular file would pass without the separate link
    // test.
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}

bool isPlainFolder(const QString& path)
{
    const QFileInfo info(path);
    return !info.isSymLink() && info.isDir();
}

// The document's companions that are its own files: a companion that is a
// link may lead anywhere, so it is left out (as the library listing does).
QStringList markupFilesOf(const QString& file)
{
    QStringList files;
    // These are the two fixed companions; the pictures further down are found by listing their
    // folder. A missing companion is simply left out.
    for (const QString& side : {MarkupSidecar::jsonFor(file), MarkupSidecar::sourceFor(file)}) {
        if (isPlainFile(side)) {
            files << side;
        }
    }
    const QString images = MarkupSidecar::imagesFor(file);
    if (isPlainFolder(images)) {
        // Hidden files are included and subfolders are not. Sorting by name gives the companions a
        // steady order from one backup to the next.
        for (const QFileInfo& info : QDir(images).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
            files << info.filePath();
        }
    }
    return files;
}

// The extra's local file: one of the document's own companions
// (CloudExtraFile::isCompanionOf), reached from the library root through real
// folders only, and at a place that holds a regular file or nothing. None for
// anything else: an extra never names a sibling document or another
// document's companion, and no link on the way sends a write elsewhere. The
// pictures' folder may be missing (the caller makes it).
std::optional<QString> companionFileOf(const QString& libraryRoot, const QString& document, const CloudExtraFile& extra)
{
    const QFileInfo info(document);
    if (!CloudExtraFile::isCompanionOf(info.fileName(), extra.relative)) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(libraryRoot);
    const QString local = QDir::cleanPath(info.absolutePath()) + QLatin1Char('/') + extra.relative;
    // The slash belongs to the comparison: with the root "/lib", a path below "/lib2" would
    // otherwise pass as being inside.
    if (!local.startsWith(root + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // Each folder on the way is tested separately. For root "/lib" and local "/lib/A/pics/1.png"
    // the steps are A, pics and 1.png; the loop looks at "/lib/A" and "/lib/A/pics" and leaves the
    // file to the test after it.
    const QStringList steps = local.mid(root.size() + 1).split(QLatin1Char('/'));
    QString folder = root;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        folder += QLatin1Char('/') + steps.at(i);
        const QFileInfo step(folder);
        // True for the folder that directly holds the file, the one folder that may be missing. In
        // the example above that is i = 1, as 1 + 2 equals the three steps.
        const bool last = i + 2 == steps.size();
        if (step.isSymLink() || (step.exists() && !step.isDir()) || (!step.exists() && !last)) {
            return std::nullopt;
        }
    }
    const QFileInfo target(local);
    // The link test comes first because exists() follows links and is false for a dangling one,
    // which would otherwise look like a free place.
    if (target.isSymLink() || (target.exists() && !target.isFile())) {
        return std::nullopt;
    }
    return local;
}

} // namespace

// Hooks the service to its sources of work: provider sign-outs, finished jobs, newly shared
// documents and signature changes. Jobs, shared documents and signatures are optional parts.
// _alive is held by this object and watched through weak pointers, which is how callbacks and
// coroutines notice that the service is gone.
CloudBackupService::CloudBackupService(Parts parts)
    : _parts(std::move(parts)), _alive(std::make_shared<bool>(true))
{
    for (CloudProvider* p : _parts.providers) {
        // A handler that is already set is kept and called first, so this service adds to it
        // instead of displacing it.
        std::function<void()> before = p->onSignedOut;
        p->onSignedOut = [this, p, before, alive = std::weak_ptr<bool>(_alive)] {
            if (before) {
                before();
            }
            // The providers can outlive this service, and then the captured this is dangling. The
            // lock fails once the member _alive is destroyed, so the call is skipped.
            if (alive.lock()) {
                providerSignedOut(p);
            }
        };
    }
    if (_parts.jobs) {
        // QObject:: is spelled out because this class has a connect of its own, which hides the
        // inherited one. Passing this as the context ends the connection with the service.
        QObject::connect(_parts.jobs, &JobManager::changed, this, &CloudBackupService::onJobs);
    }
    if (_parts.shared) {
        QObject::connect(_parts.shared, &SharedDocumentsService::changesChanged, this,
                         [this] { unawaited(onShared(this), QStringLiteral("CloudBackupService.onShared")); });
    }
    if (_parts.signatures) {
        // Signature changes trigger an upload of the settings, not of documents, and do so just in
        // automatic mode.
        QObject::connect(&SignatureVaultService::changes(), &SignatureVaultChanges::valueChanged, this, [this] {
            if (autoOn()) {
                unawaited(uploadSettings(this), QStringLiteral("CloudBackupService.uploadSettings"));
            }
        });
    }
}

CloudBackupService::~CloudBackupService()
{
    // The providers may be gone already (the registry drops them first); the
    // callbacks set on them see that this service went through _alive.
    *_alive = false;
}

// ---- values for the screens ----

std::optional<QString> CloudBackupService::accountLabel() const
{
    return _provider ? _provider->accountLabel() : std::nullopt;
}

// The order of the tests is the precedence: with one failed file and another still queued the
// answer is uploading, and the failure shows once the queue is empty.
CloudSyncState CloudBackupService::state() const
{
    if (!_provider) {
        return CloudSyncState::idle;
    }
    if (!_queue.isEmpty() || _current) {
        return CloudSyncState::uploading;
    }
    return _failures.isEmpty() ? CloudSyncState::upToDate : CloudSyncState::failed;
}

// Same precedence for one file. A failure outweighs an existing mark, so a document whose newest
// upload failed does not show as up to date.
CloudSyncState CloudBackupService::stateFor(const QString& path) const
{
    if (!_provider) {
        return CloudSyncState::idle;
    }
    const QString stored = storedPathOf(path);
    if (_queued.contains(stored) || _current == stored) {
        return CloudSyncState::uploading;
    }
    if (_failures.contains(stored)) {
        return CloudSyncState::failed;
    }
    return _marks.contains(stored) ? CloudSyncState::upToDate : CloudSyncState::idle;
}

std::optional<QDateTime> CloudBackupService::lastBackup() const
{
    if (!_provider) {
        return std::nullopt;
    }
    // Zero stands for "no entry yet". Entries of other providers are passed over, so switching
    // accounts does not show the date of a backup made elsewhere.
    qint64 latest = 0;
    for (const CloudIndexEntry& entry : _index) {
        if (entry.providerId == _provider->id()) {
            latest = std::max(latest, entry.uploadedAt);
        }
    }
    if (latest == 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(latest);
}

// _order gives the sequence and _index the entries. Every path in _order needs an entry, which
// putEntry and relocate see to; a path without one would come out with a default entry.
CloudIndexList CloudBackupService::index() const
{
    CloudIndexList list;
    for (const QString& path : _order) {
        list.append({path, _index.value(path)});
    }
    return list;
}

// Hands out a copy, which stays valid when the index changes later.
std::optional<CloudIndexEntry> CloudBackupService::entryFor(const QString& storedPath) const
{
    auto it = _index.constFind(storedPath);
    return it == _index.constEnd() ? std::nullopt : std::optional<CloudIndexEntry>(*it);
}

std::optional<QString> CloudBackupService::failureFor(const QString& storedPath) const
{
    auto it = _failures.constFind(storedPath);
    return it == _failures.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// ---- paths ----

QString CloudBackupService::storedPathOf(const QString& file) const
{
    return _parts.storage->toStoredPath(file);
}

// Accepts files inside the library whose own name does not begin with a dot. With the root "/lib",
// "/lib/A/x.pdf" passes, while "/lib/.x" and "/lib2/x.pdf" do not.
bool CloudBackupService::isOurs(const QString& file) const
{
    const QString root = QDir::cleanPath(_parts.storage->libraryRoot());
    const QString absolute = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    return absolute.startsWith(root + QLatin1Char('/')) && !QFileInfo(absolute).fileName().startsWith(QLatin1Char('.'));
}

// The file must lie inside the library, which isOurs checks before queueing, because the root is
// cut off by length alone. For root "/lib" and file "/lib/A/x.pdf", mid(5) leaves "A/x.pdf", which
// is put below remoteRoot.
QString CloudBackupService::remotePathFor(const QString& file) const
{
    const QString root = QDir::cleanPath(_parts.storage->libraryRoot());
    QString relative = QDir::cleanPath(QFileInfo(file).absoluteFilePath()).mid(root.size() + 1);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QString::fromLatin1(remoteRoot) + QLatin1Char('/') + relative;
}

// The gate between index keys and the disk: a key may come from a downloaded index, so it becomes
// a path just when it stays inside the library both as text and after links are resolved. The file
// itself need not exist.
std::optional<QString> CloudBackupService::libraryPathOf(const QString& storedPath) const
{
    static const QString prefix = QStringLiteral("library:");
    if (!storedPath.startsWith(prefix)) {
        return std::nullopt;
    }
    QString relative = storedPath.mid(prefix.size());
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute remainder is refused outright instead of being joined to the root.
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QString root = QDir::cleanPath(_parts.storage->libraryRoot());
    const QString absolute = QDir::cleanPath(root + QLatin1Char('/') + relative);
    // cleanPath has resolved the ".." parts by now, so "library:../x" no longer begins with the
    // root and is refused here.
    if (!absolute.startsWith(root + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // Symbolic links on the way may lead elsewhere: the nearest part that
    // exists must resolve inside the library root itself.
    QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist; the plain root then serves
    // for the comparison.
    if (canonicalRoot.isEmpty()) {
        canonicalRoot = root;
    }
    QString probe = absolute;
    // Climbs from the target to the nearest part that exists, since a file to be restored is
    // usually missing. A dangling link also stops the climb; its canonical path is empty, and so
    // the test below refuses it.
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink() && probe != root) {
        probe = QFileInfo(probe).absolutePath();
    }
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    if (canonical.isEmpty() || (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + QLatin1Char('/')))) {
        return std::nullopt;
    }
    return absolute;
}

// Decides what restore and free-up may touch: entries of the connected provider, inside the
// library and not below "Shared/". Callers rely on a true result to dereference libraryPathOf for
// the same key.
bool CloudBackupService::isEligible(const QString& storedPath, const CloudIndexEntry& entry) const
{
    if (!_provider || entry.providerId != _provider->id()) {
        return false;
    }
    const std::optional<QString> path = libraryPathOf(storedPath);
    return path && !_parts.storage->folderOf(*path).startsWith(QLatin1String("Shared/"));
}

// A quick comparison by size and modification time, without reading the content. An edit that
// keeps the size still counts as a change as long as the time differs.
bool CloudBackupService::matchesIndex(const QString& file, const CloudIndexEntry* entry) const
{
    if (!_provider || !entry || entry->providerId != _provider->id()) {
        return false;
    }
    const QFileInfo info(file);
    return info.isFile() && info.size() == entry->size && modifiedMs(info) == entry->modified;
}

// Adds to _order just for a new key, so updating an entry keeps its place and no path is listed
// twice.
void CloudBackupService::putEntry(const QString& storedPath, const CloudIndexEntry& entry)
{
    if (!_index.contains(storedPath)) {
        _order.append(storedPath);
    }
    _index.insert(storedPath, entry);
}

// ---- connection ----

QCoro::Task<void> CloudBackupService::restore(CloudBackupService* self)
{
    // Without a saved choice, automatic backup is on and the Wi-Fi limit is off.
    if (PreferenceStore* prefs = self->_parts.preferences) {
        self->_automatic = prefs->getBool(QString::fromLatin1(automaticKey)).value_or(true);
        self->_wifiOnly = prefs->getBool(QString::fromLatin1(wifiOnlyKey)).value_or(false);
    }
    {
        // The index has to be loaded before startWatching, which works out from it which documents
        // are up to date.
        auto loading = loadIndex(self);
        co_await loading;
    }
    const std::optional<QString> saved
        = self->_parts.preferences ? self->_parts.preferences->getString(QString::fromLatin1(providerKey)) : std::nullopt;
    if (saved) {
        CloudProvider* match = nullptr;
        // A saved id that matches none of the providers leaves the service disconnected, with the
        // preference unchanged.
        for (CloudProvider* p : self->_parts.providers) {
            if (p->id() == *saved) {
                match = p;
                break;
            }
        }
        if (match) {
            try {
                auto restoring = match->restore();
                const bool restored = co_await restoring;
                if (restored) {
                    // Set just after a successful sign-in. A refusal or an exception leaves the
                    // service disconnected but keeps the saved provider, so the next start tries
                    // again.
                    self->_provider = match;
                }
            } catch (...) {
                cloudLog(QStringLiteral("cloud sign-in not restored: ") + errorLogText(std::current_exception()));
            }
        }
    }
    if (self->_provider) {
        auto watching = startWatching(self);
        co_await watching;
    }
    emit self->changed();
}

// Signs in and prepares the remote folder before anything of the present connection is touched. A
// cancelled sign-in or a failing folder therefore leaves the previous provider and its queue as
// they were.
QCoro::Task<bool> CloudBackupService::connect(CloudBackupService* self, CloudProvider* provider)
{
    {
        auto signingIn = provider->connect();
        const bool signedIn = co_await signingIn;
        if (!signedIn) {
            co_return false;
        }
    }
    std::exception_ptr failed;
    try {
        auto ensuring = provider->ensureFolder(QString::fromLatin1(remoteRoot));
        co_await ensuring;
    } catch (...) {
        // The exception is kept and dealt with below, because C++ does not allow co_await inside a
        // catch handler.
        failed = std::current_exception();
    }
    if (failed) {
        try {
            // Undoes the sign-in, as a provider whose folder could not be made is not taken over.
            auto signingOut = provider->disconnect();
            co_await signingOut;
        } catch (...) {
            // The folder's failure is the one to report.
        }
        std::rethrow_exception(failed);
    }
    CloudProvider* previous = self->_provider;
    // The queue, failures and marks belong to the old connection and have to go before the new
    // provider becomes visible.
    self->clearWork();
    self->_provider = provider;
    self->_lastError.reset();
    if (PreferenceStore* prefs = self->_parts.preferences) {
        auto saving = prefs->setString(QString::fromLatin1(providerKey), provider->id());
        co_await saving;
    }
    // Connecting the same provider again must not sign it out. For a different one, _provider
    // already points to the new one, so providerSignedOut ignores a sign-out signal that the old
    // one may send here.
    if (previous && previous != provider) {
        try {
            auto signingOut = previous->disconnect();
            co_await signingOut;
        } catch (...) {
            cloudLog(QStringLiteral("previous cloud sign-out failed: ") + errorLogText(std::current_exception()));
        }
    }
    {
        auto watching = startWatching(self);
        co_await watching;
    }
    emit self->changed();
    // Runs on its own, so connect reports success without waiting for the settings; errors go to
    // _lastError.
    unawaited(restoreSettings(self), QStringLiteral("CloudBackupService.restoreSettings"));
    co_return true;
}

// The local state is emptied and announced before the provider's sign-out is awaited, so the
// screens change at once, and a failing sign-out is logged without bringing the connection back.
QCoro::Task<void> CloudBackupService::disconnect(CloudBackupService* self)
{
    CloudProvider* previous = self->_provider;
    self->clearWork();
    self->_provider = nullptr;
    self->_lastError.reset();
    if (PreferenceStore* prefs = self->_parts.preferences) {
        auto removing = prefs->remove(QString::fromLatin1(providerKey));
        co_await removing;
    }
    emit self->changed();
    if (previous) {
        try {
            auto signingOut = previous->disconnect();
            co_await signingOut;
        } catch (...) {
            cloudLog(QStringLiteral("cloud sign-out failed: ") + errorLogText(std::current_exception()));
        }
    }
}

void CloudBackupService::providerSignedOut(CloudProvider* provider)
{
    // A provider that has already been replaced or disconnected may still report its sign-out;
    // this must not end the present connection.
    if (provider != _provider) {
        return;
    }
    clearWork();
    _provider = nullptr;
    _lastError = currentL10n()->cloudBackupSignedOut();
    if (_parts.preferences) {
        // The removal is started without waiting, since this is an ordinary callback and not a
        // coroutine.
        unawaited(_parts.preferences->remove(QString::fromLatin1(providerKey)), QStringLiteral("cloud provider key"));
    }
    emit changed();
}

// Leaves _index alone, so entries remain for a later connection to the same provider. _current and
// _running stay as well: an upload under way sees the changed provider and ends through run, which
// resets them.
void CloudBackupService::clearWork()
{
    _queue.clear();
    _queued.clear();
    _failures.clear();
    _marks.clear();
    _refused.clear();
    _waitingForWifi = false;
    _watchingNetwork = false;
}

// Sets the starting point for automatic backup: which documents are up to date, and which jobs and
// shared files existed before and so are not new.
QCoro::Task<void> CloudBackupService::startWatching(CloudBackupService* self)
{
    CloudProvider* provider = self->_provider;
    if (provider) {
        QSet<QString> marks;
        for (const QString& stored : self->_order) {
            const CloudIndexEntry& entry = self->_index[stored];
            // The index can hold entries of several providers; just those of the connected one can
            // count as up to date.
            if (entry.providerId != provider->id()) {
                continue;
            }
            if (const std::optional<QString> file = self->libraryPathOf(stored);
                file && self->matchesIndex(*file, &entry)) {
                marks.insert(stored);
            }
        }
        if (self->_provider == provider) {
            self->_marks = marks;
        }
    }
    if (self->_parts.jobs) {
        for (const auto& job : self->_parts.jobs->jobs()) {
            // Jobs finished before this moment are noted as seen, otherwise the next onJobs would
            // queue their old outputs. Jobs still running are left out and get picked up when they
            // are done.
            if (job->status == JobStatus::done) {
                self->_seenJobs.insert(job->id);
            }
        }
    }
    self->_knownShared.clear();
    if (self->_parts.shared) {
        try {
            auto listing = self->_parts.shared->list();
            const QList<ShareRecord> records = co_await listing;
            for (const ShareRecord& record : records) {
                self->_knownShared.insert(record.filePath);
            }
        } catch (...) {
            // A failed listing leaves no starting point, so the next onShared regards all shared
            // files as new.
            self->_knownShared.clear();
        }
    }
}

QCoro::Task<void> CloudBackupService::setAutomatic(CloudBackupService* self, bool value)
{
    // The value takes effect and is announced before it is stored, so the switch on screen does
    // not wait for the preferences.
    self->_automatic = value;
    emit self->changed();
    if (PreferenceStore* prefs = self->_parts.preferences) {
        auto saving = prefs->setBool(QString::fromLatin1(automaticKey), value);
        co_await saving;
    }
}

QCoro::Task<void> CloudBackupService::setWifiOnly(CloudBackupService* self, bool value)
{
    self->_wifiOnly = value;
    // Lifting the limit ends the wait for Wi-Fi, so that the pump at the end can start the queue.
    // Setting the limit does not stop a running upload; uploadLoop looks at it before the next
    // file.
    if (!value) {
        self->_waitingForWifi = false;
    }
    emit self->changed();
    if (PreferenceStore* prefs = self->_parts.preferences) {
        auto saving = prefs->setBool(QString::fromLatin1(wifiOnlyKey), value);
        co_await saving;
    }
    self->pump();
}

// Compares the given files with the index and corrects their marks, in both directions. changed is
// sent once after the loop and just when a mark moved, so refreshing an unchanged list causes no
// redraw.
void CloudBackupService::refreshStates(const QStringList& files)
{
    if (!_provider) {
        return;
    }
    bool changedAny = false;
    for (const QString& file : files) {
        const QString stored = storedPathOf(file);
        auto it = _index.constFind(stored);
        const bool matches = it != _index.constEnd() && matchesIndex(file, &*it);
        if (matches && !_marks.contains(stored)) {
            _marks.insert(stored);
            changedAny = true;
        } else if (!matches && _marks.remove(stored)) {
            // remove() is true just if the mark was there, so an unmarked file that does not match
            // causes no signal.
            changedAny = true;
        }
    }
    if (changedAny) {
        emit changed();
    }
}

// Carries index entry, mark, queue position and running upload over to the new paths, given as old
// path to new path. Without this, a moved document would look missing at its old place and not
// backed up at the new one.
void CloudBackupService::relocate(const QMap<QString, QString>& moves)
{
    bool moved = false;
    for (auto it = moves.constBegin(); it != moves.constEnd(); ++it) {
        const QString from = storedPathOf(it.key());
        const QString to = storedPathOf(it.value());
        if (_index.contains(from)) {
            const CloudIndexEntry entry = _index.take(from);
            const qsizetype at = _order.indexOf(from);
            // Drops an older listing of the target first, so the path does not appear twice.
            // Moving b to d turns [a, b, c] into [a, d, c], and moving c onto a turns it into [b,
            // a].
            _order.removeAll(to);
            _index.insert(to, entry);
            // Removing the target may have shortened the list, so the remembered position is
            // capped at its end.
            _order.insert(std::min(at, _order.size()), to);
            _order.removeAll(from);
            moved = true;
        }
        if (_marks.remove(from)) {
            _marks.insert(to);
        }
        if (_queued.remove(from)) {
            _queued.insert(to);
            // The queue holds real file paths, not stored ones, so the waiting file needs its new
            // path for the upload to find it.
            for (QString& file : _queue) {
                if (storedPathOf(file) == from) {
                    file = it.value();
                    break;
                }
            }
        }
        // The document being sent is recorded under the path it has when
        // its upload ends, so it is not restored a second time at the old one.
        if (_current == from) {
            _current = to;
        }
    }
    if (moved) {
        saveIndex();
        emit changed();
    }
}

// ---- the local and remote index ----

QCoro::Task<QString> CloudBackupService::cloudFolder(CloudBackupService* self)
{
    JobTask<QString> folder = self->_parts.storage->privateFolder(QStringLiteral("cloud"));
    QString path = co_await std::move(folder);
    co_return path;
}

QCoro::Task<void> CloudBackupService::loadIndex(CloudBackupService* self)
{
    try {
        auto folderTask = cloudFolder(self);
        const QString folder = co_await folderTask;
        const QString path = QDir(folder).filePath(QStringLiteral("index.json"));
        // No index yet is the normal state before the first backup and is not logged.
        if (!QFileInfo::exists(path)) {
            co_return;
        }
        auto reading = runOnWorker(nullptr, &readCloudIndexFile, path);
        const std::optional<OrderedJson> array = co_await reading;
        if (!array) {
            cloudLog(QStringLiteral("cloud index unreadable: leaving the saved file as it is"));
            co_return;
        }
        // The index in memory is replaced just after the file was read and decoded, so an
        // unreadable file does not empty it.
        self->_index.clear();
        self->_order.clear();
        for (const OrderedJson& item : array->items()) {
            // An element that does not parse is skipped and the others are kept, so one damaged
            // entry does not cost the whole index.
            if (auto read = CloudIndexEntry::fromJson(item)) {
                self->putEntry(read->first, read->second);
            }
        }
    } catch (...) {
        cloudLog(QStringLiteral("cloud index unreadable: ") + errorLogText(std::current_exception()));
    }
}

// Marks the index as changed and makes sure that one writer is under way. Further calls before
// that writer ends just set the flag, so ten uploads in quick succession do not start ten writers.
void CloudBackupService::saveIndex()
{
    _indexDirty = true;
    if (!_indexWriteScheduled) {
        _indexWriteScheduled = true;
        // Each writer gets a latch of its own, for flushIndex to wait on.
        _indexWritten = std::make_shared<Latch>();
        unawaited(writeIndexSoon(this), QStringLiteral("CloudBackupService.saveIndex"));
    }
}

QCoro::Task<void> CloudBackupService::writeIndexSoon(CloudBackupService* self)
{
    const std::weak_ptr<bool> alive = self->_alive;
    // Held locally because the service, and its member with it, may be gone by the time the latch
    // is released at the end.
    const std::shared_ptr<Latch> written = self->_indexWritten;
    while (alive.lock() && self->_indexDirty) {
        // Batched: a burst of uploads costs one write a second at most.
        const qint64 wait = self->_lastIndexWrite + indexWriteInterval.count() - nowMs();
        // With an interval of 1000 ms and the last write 300 ms ago, the writer waits 700 ms. If
        // the interval has already passed, it writes at once.
        if (wait > 0) {
            auto pausing = cloudPause(std::chrono::milliseconds(wait));
            co_await pausing;
            if (!alive.lock()) {
                break;
            }
        }
        // Cleared before the write, not after it: a change made while the write is running sets
        // the flag again and so earns another turn of the loop.
        self->_indexDirty = false;
        auto writing = writeIndex(self);
        co_await writing;
        if (!alive.lock()) {
            break;
        }
        self->_lastIndexWrite = nowMs();
    }
    if (alive.lock()) {
        // Reset before the latch is released, so a flushIndex woken by it finds no writer
        // scheduled and can finish.
        self->_indexWriteScheduled = false;
    }
    // Released on every way out of the loop, also when the service has gone, so nobody is left
    // waiting.
    written->release();
}

QCoro::Task<void> CloudBackupService::writeIndex(CloudBackupService* self)
{
    try {
        auto folderTask = cloudFolder(self);
        const QString folder = co_await folderTask;
        // index() builds a copy here, so the worker does not touch members that may change while
        // it writes.
        auto writing = runOnWorker(nullptr, &writeCloudIndexFile, self->index(), QDir(folder).filePath(QStringLiteral("index.json")));
        co_await writing;
        ++self->_indexWrites;
    } catch (...) {
        // The failure goes no further than the log, so the writer loop and those waiting in
        // flushIndex carry on. _indexWrites counts just the writes that succeeded.
        cloudLog(QStringLiteral("cloud index not saved: ") + errorLogText(std::current_exception()));
    }
}

QCoro::Task<void> CloudBackupService::flushIndex(CloudBackupService* self)
{
    // A loop, since another writer may have been scheduled by the time this one wakes. The local
    // copy of the latch keeps it in existence when _indexWritten is replaced.
    while (self->_indexWriteScheduled) {
        const std::shared_ptr<Latch> written = self->_indexWritten;
        auto waiting = written->wait();
        co_await waiting;
    }
}

QCoro::Task<void> CloudBackupService::uploadIndexFile(CloudBackupService* self)
{
    CloudProvider* provider = self->_provider;
    if (!provider || !self->_remoteIndexChanged) {
        co_return;
    }
    // Taken back before the first wait, so an upload that ends meanwhile can set it anew; the
    // catch below sets it again when the index did not get through.
    self->_remoteIndexChanged = false;
    try {
        {
            auto flushing = flushIndex(self);
            co_await flushing;
        }
        // The store receives just its own entries. The local index.json may also name documents
        // held by other providers, which is why a separate file is written for the upload.
        CloudIndexList own;
        for (const QString& path : self->_order) {
            if (self->_index[path].providerId == provider->id()) {
                own.append({path, self->_index[path]});
            }
        }
        if (own.isEmpty()) {
            // With no entries of its own the service sends nothing, so an index already in the
            // store, perhaps from another device, is not overwritten by an empty one.
            co_return;
        }
        auto folderTask = cloudFolder(self);
        const QString folder = co_await folderTask;
        const QString local = QDir(folder).filePath(QStringLiteral("index_backup.json"));
        {
            auto writing = runOnWorker(nullptr, &writeCloudIndexFile, own, local);
            co_await writing;
        }
        {
            auto ensuring = provider->ensureFolder(QStringLiteral("Orvel/Backup"));
            co_await ensuring;
        }
        auto uploading = provider->upload(local, QString::fromLatin1(remoteIndex));
        co_await uploading;
    } catch (...) {
        self->_remoteIndexChanged = true;
        cloudLog(QStringLiteral("cloud index not saved to the cloud: ") + errorLogText(std::current_exception()));
    }
}

// ---- settings ----

QCoro::Task<int> CloudBackupService::uploadSettings(CloudBackupService* self)
{
    CloudProvider* provider = self->_provider;
    // A second call during a running upload returns 0 at once instead of waiting or sending the
    // settings twice.
    if (!provider || self->_settingsBusy) {
        co_return 0;
    }
    // Made on first need, here or in restoreSettings, and then shared by both.
    if (!self->_settings) {
        self->_settings = std::make_unique<CloudSettingsBackup>(self->_parts.storage, self->_parts.signatures,
                                                                self->_parts.preferences);
    }
    self->_settingsBusy = true;
    int count = 0;
    try {
        auto uploading = CloudSettingsBackup::upload(self->_settings.get(), provider);
        count = co_await uploading;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        cloudLog(QStringLiteral("cloud settings not backed up: ") + errorLogText(error));
        // Failures are shown through _lastError and give a count of 0; they are not thrown, so
        // uploadAllExisting can await this without handling errors.
        self->_lastError = describeError(error);
        emit self->changed();
        count = 0;
    }
    // Reached after success and failure alike, because the catch above does not rethrow; otherwise
    // one error would block later settings uploads.
    self->_settingsBusy = false;
    co_return count;
}

QCoro::Task<int> CloudBackupService::restoreSettings(CloudBackupService* self)
{
    CloudProvider* provider = self->_provider;
    // Like uploadSettings, this answers 0 when there is no provider or the restore failed, and so
    // does not keep restoreAll from going on to the documents.
    if (!provider) {
        co_return 0;
    }
    if (!self->_settings) {
        self->_settings = std::make_unique<CloudSettingsBackup>(self->_parts.storage, self->_parts.signatures,
                                                                self->_parts.preferences);
    }
    try {
        auto restoring = CloudSettingsBackup::restore(self->_settings.get(), provider);
        const int count = co_await restoring;
        co_return count;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        cloudLog(QStringLiteral("cloud settings not restored: ") + errorLogText(error));
        self->_lastError = describeError(error);
        emit self->changed();
    }
    co_return 0;
}

// ---- the upload queue ----

bool CloudBackupService::enqueue(const QString& file)
{
    // Files outside the library are refused here, on which remotePathFor relies when it cuts off
    // the root.
    if (!_provider || !isOurs(file)) {
        return false;
    }
    const QString stored = storedPathOf(file);
    // Comes before the test for duplicates, so asking again clears the old failure even if the
    // file is already waiting.
    _failures.remove(stored);
    if (_current == stored || _queued.contains(stored)) {
        return false;
    }
    // _queued holds the stored paths of the files in _queue for quick lookup; the two have to
    // change together.
    _queued.insert(stored);
    _queue.append(file);
    emit changed();
    // A new request lifts the pause for Wi-Fi. This does not get round the limit: uploadLoop tests
    // the network before sending and pauses again if needed.
    _waitingForWifi = false;
    pump();
    return true;
}

// Counts just the files that were newly queued, so duplicates and files outside the library do not
// add to the result.
int CloudBackupService::enqueueAll(const QStringList& files)
{
    int added = 0;
    for (const QString& file : files) {
        added += enqueue(file) ? 1 : 0;
    }
    return added;
}

QCoro::Task<void> CloudBackupService::sendToCloud(CloudBackupService* self, QString file)
{
    // The result is not needed: if the file was already queued or being sent, waiting for the run
    // covers it too. The wait lasts for the whole run, not just for this file, and a failed upload
    // is not thrown here.
    self->enqueue(file);
    auto waiting = whenIdle(self);
    co_await waiting;
}

QCoro::Task<void> CloudBackupService::whenIdle(CloudBackupService* self)
{
    // Repeats because run may start a successor right after releasing its latch, and then this
    // must wait for that run as well.
    while (self->_running) {
        const std::shared_ptr<Latch> done = self->_runDone;
        auto waiting = done->wait();
        co_await waiting;
    }
}

QCoro::Task<int> CloudBackupService::uploadAllExisting(CloudBackupService* self)
{
    if (!self->_provider) {
        co_return 0;
    }
    JobTask<QList<LibraryFile>> listing = self->_parts.storage->listLibrary();
    const QList<LibraryFile> files = co_await std::move(listing);
    QStringList stale;
    for (const LibraryFile& file : files) {
        const QString stored = self->storedPathOf(file.file);
        auto it = self->_index.constFind(stored);
        // Unknown documents and those changed since their upload are queued. An entry of another
        // provider does not match either, so after a switch everything is sent to the new store.
        if (it == self->_index.constEnd() || !self->matchesIndex(file.file, &*it)) {
            stale << file.file;
        }
    }
    const int added = self->enqueueAll(stale);
    if (added == 0) {
        // With nothing to upload no run starts, and so no run would send the index; setting the
        // flag makes uploadIndexFile send it regardless.
        self->_remoteIndexChanged = true;
        unawaited(uploadIndexFile(self), QStringLiteral("CloudBackupService.uploadIndexFile"));
    }
    {
        auto settings = uploadSettings(self);
        co_await settings;
    }
    co_return added;
}

void CloudBackupService::onJobs()
{
    if (!autoOn() || !_parts.jobs) {
        return;
    }
    for (const auto& job : _parts.jobs->jobs()) {
        // Unfinished jobs are passed over without being noted, so a later signal still catches
        // them when they are done.
        if (job->status != JobStatus::done || _seenJobs.contains(job->id)) {
            continue;
        }
        // Noted before its outputs are queued: enqueue may start an upload job and so change the
        // job list, and a nested call must find this job already handled.
        _seenJobs.insert(job->id);
        for (const QString& output : job->outputs) {
            // Outputs outside the library are turned away by enqueue itself.
            enqueue(output);
        }
    }
}

QCoro::Task<void> CloudBackupService::onShared(CloudBackupService* self)
{
    if (!self->autoOn() || !self->_parts.shared) {
        co_return;
    }
    try {
        auto listing = self->_parts.shared->list();
        const QList<ShareRecord> records = co_await listing;
        QStringList fresh;
        QSet<QString> known;
        for (const ShareRecord& record : records) {
            if (!self->_knownShared.contains(record.filePath)) {
                fresh << record.filePath;
            }
            known.insert(record.filePath);
        }
        // Replaces the set instead of adding to it, so a file that was unshared and is shared
        // again counts as new. It happens before the files are queued and is skipped if the
        // listing throws.
        self->_knownShared = known;
        self->enqueueAll(fresh);
    } catch (...) {
        cloudLog(QStringLiteral("cloud: shared files not checked: ") + errorLogText(std::current_exception()));
    }
}

bool CloudBackupService::onUnmeteredNetwork() const
{
    // Without a way to ask for the network, uploads are not held back. If it can be asked but
    // gives no answer, the result is false and a Wi-Fi-only queue keeps waiting.
    if (!_parts.connectionKinds) {
        return true;
    }
    const std::optional<QStringList> kinds = _parts.connectionKinds();
    return kinds && (kinds->contains(QStringLiteral("wifi")) || kinds->contains(QStringLiteral("ethernet")));
}

void CloudBackupService::connectionChanged()
{
    const std::optional<QStringList> kinds = _parts.connectionKinds ? _parts.connectionKinds() : std::nullopt;
    // Repeated reports of the same network are ignored; just a real change can wake the queue.
    if (kinds == _lastKinds) {
        return;
    }
    _lastKinds = kinds;
    // The new kinds are remembered even when nothing is waiting, so the next comparison is made
    // with the present state.
    if (!_waitingForWifi || !_watchingNetwork) {
        return;
    }
    if (_wifiOnly && !onUnmeteredNetwork()) {
        return;
    }
    _waitingForWifi = false;
    _watchingNetwork = false;
    pump();
}

// The single place that starts a run. It can be called at any time and does nothing while a run is
// active, the queue is empty, no provider is connected or the queue waits for Wi-Fi.
void CloudBackupService::pump()
{
    if (_running || _queue.isEmpty() || !_provider || _waitingForWifi) {
        return;
    }
    _running = true;
    // Created before run starts, as run and whenIdle both take their copy from this member.
    _runDone = std::make_shared<Latch>();
    unawaited(run(this), QStringLiteral("CloudBackupService.run"));
}

QCoro::Task<void> CloudBackupService::run(CloudBackupService* self)
{
    // Everything needed after the service might be gone is copied to the frame first: the weak
    // flag to test and the latch to release.
    const std::weak_ptr<bool> alive = self->_alive;
    const std::shared_ptr<Latch> done = self->_runDone;
    CloudProvider* provider = self->_provider;
    try {
        JobManager* jobs = self->_parts.jobs;
        // The upload runs as a job, which provides progress and cancelling. The lambda is not a
        // coroutine itself: it passes its captures by value to uploadLoop, whose frame keeps them
        // after the lambda is gone.
        auto work = [self, provider](JobContext job) -> JobTask<void> {
            return uploadLoop(
                self, provider,
                [job](qint64 handled, qint64 total) {
                    job.report(JobProgress{handled, total, std::nullopt, JobStep::file});
                },
                job);
        };
        auto submitted = jobs->submit<void>(currentL10n()->cloudBackupJobTitle(), work);
        co_await submitted;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (alive.lock()) {
            // Reached by a cancelled job or an unexpected error; the failure of a single file is
            // dealt with in uploadWithRetry and does not come here. The rest of the queue is
            // dropped, and a cancel is not reported as an error.
            self->_queue.clear();
            self->_queued.clear();
            if (!isCancellation(error)) {
                cloudLog(QStringLiteral("cloud upload job failed: ") + errorLogText(error));
                self->_lastError = describeError(error);
            }
        }
    }
    if (!alive.lock()) {
        done->release();
        co_return;
    }
    // The run lasts until the index is up too: whoever waits for the run
    // (whenIdle) must find every uploaded file in the remote index. Files
    // queued meanwhile start the next run below.
    if (self->_queue.isEmpty()) {
        auto indexing = uploadIndexFile(self);
        co_await indexing;
        // The service may have been destroyed during the index upload, so the flag is tested again
        // before members are touched.
        if (!alive.lock()) {
            done->release();
            co_return;
        }
    }
    // _running must be false before the latch is released, or a whenIdle that wakes would go on
    // waiting for a run that has ended.
    self->_running = false;
    self->_current.reset();
    emit self->changed();
    done->release();
    // pump refused the files that arrived while _running was set, for instance during the index
    // upload. They are started here; without this they would lie until the next enqueue.
    if (!self->_queue.isEmpty() && !self->_waitingForWifi && self->_provider) {
        self->pump();
    }
}

JobTask<void> CloudBackupService::uploadLoop(CloudBackupService* self, CloudProvider* provider,
                                             std::function<void(qint64, qint64)> report, JobContext job)
{
    qint64 handled = 0;
    // Reads the live queue, so files added while the loop is running are sent in the same run.
    while (!self->_queue.isEmpty()) {
        job.checkCancelled();
        // After a switch or sign-out the queue no longer belongs to this run, so the loop leaves
        // it untouched.
        if (self->_provider != provider) {
            co_return;
        }
        if (self->_wifiOnly && !self->onUnmeteredNetwork()) {
            // Ends the job but keeps the queue. Both flags tell connectionChanged that there is
            // something to resume, and the kinds stored with them are what it compares the next
            // report with.
            self->_waitingForWifi = true;
            self->_watchingNetwork = true;
            self->_lastKinds = self->_parts.connectionKinds ? self->_parts.connectionKinds() : std::nullopt;
            emit self->changed();
            co_return;
        }
        // The file stays at the head of the queue while it is sent and is taken out by finish, so
        // a failed check or a pause before this point loses nothing.
        const QString file = self->_queue.first();
        const QString stored = self->storedPathOf(file);
        self->_current = stored;
        // The file being sent is still in the queue and so counts in the total: with two handled
        // and three queued the report is 2 of 5. Files queued later raise the total.
        report(handled, handled + self->_queue.size());
        emit self->changed();
        auto finish = [self, file, stored] {
            // A move during the upload re-keyed the head of the queue too.
            const QString now = self->_current.value_or(stored);
            // The head is removed just if it is this file, under its old or its new path.
            // clearWork may have emptied the queue meanwhile, and new files may have taken its
            // place.
            if (!self->_queue.isEmpty()
                && (self->_queue.first() == file || self->storedPathOf(self->_queue.first()) == now)) {
                self->_queue.removeFirst();
            }
            // Both keys are removed, because a move may have replaced the stored path after the
            // upload began.
            self->_queued.remove(stored);
            self->_queued.remove(now);
            self->_current.reset();
            emit self->changed();
        };
        try {
            JobTask<void> sending = uploadWithRetry(self, provider, file, stored, job);
            co_await std::move(sending);
        } catch (...) {
            // A cancel takes this way; the current file is cleared before the exception ends the
            // job.
            finish();
            throw;
        }
        finish();
        ++handled;
    }
}

// Tries one file until it is sent, its pauses are used up or the provider changes. Returning
// normally, even after the last failure, lets uploadLoop go on with the next file; just a cancel
// is thrown on.
JobTask<void> CloudBackupService::uploadWithRetry(CloudBackupService* self, CloudProvider* provider, QString file,
                                                  QString storedPath, JobContext job)
{
    for (int attempt = 0;; ++attempt) {
        // Tested before each attempt: a file that no longer exists at this path ends its turn
        // without being recorded as a failure.
        if (!QFileInfo::exists(file)) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto uploading = uploadOne(self, provider, file, storedPath);
            co_await uploading;
        } catch (...) {
            // Kept for use outside the handler, since the pause below needs a co_await.
            failure = std::current_exception();
        }
        if (!failure) {
            self->_failures.remove(storedPath);
            self->_lastError.reset();
            co_return;
        }
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        // An error caused by signing out or switching is not held against the file.
        if (self->_provider != provider) {
            co_return;
        }
        // There is one attempt more than there are pauses. With two pauses, attempts 0 and 1 are
        // followed by a wait, and attempt 2 is the last.
        if (attempt >= self->retryPauses.size()) {
            const QString text = describeError(failure);
            // Recorded under the path the document has now, so stateFor and failureFor find it
            // after a move during the upload.
            self->_failures.insert(self->_current.value_or(storedPath), text);
            self->_lastError = text;
            cloudLog(QStringLiteral("cloud upload failed: ") + errorLogText(failure));
            co_return;
        }
        JobTask<void> pausing = jobSleep(self->retryPauses.at(attempt));
        co_await std::move(pausing);
        job.checkCancelled();
    }
}

// Uploads one file and accepts it just when the store reports the same size and checksum as the
// local file; otherwise it throws, which sends the file into the retries of uploadWithRetry.
QCoro::Task<CloudFileInfo> CloudBackupService::uploadChecked(CloudProvider* provider, QString file, QString remotePath)
{
    // Size and checksum are taken before the upload, so a file that is altered while being sent
    // shows up as a mismatch.
    const qint64 size = QFileInfo(file).size();
    auto summing = provider->checksumOf(file);
    const QString checksum = co_await summing;
    {
        // section(0, -2) drops the last part: "Docs/A/x.pdf" asks for the folder "Docs/A".
        auto ensuring = provider->ensureFolder(remotePath.section(QLatin1Char('/'), 0, -2));
        co_await ensuring;
    }
    auto uploading = provider->upload(file, remotePath);
    const CloudFileInfo item = co_await uploading;
    if (item.size == size && item.checksum == checksum) {
        co_return item;
    }
    // The answer to an upload may lack a checksum or give it later, so the store is asked once
    // more before the upload is declared failed.
    auto reading = provider->stat(item.id);
    const std::optional<CloudFileInfo> again = co_await reading;
    if (again && again->size == size && again->checksum == checksum) {
        co_return *again;
    }
    throw AppException(currentL10n()->cloudBackupVerifyFailed());
}

QCoro::Task<void> CloudBackupService::uploadOne(CloudBackupService* self, CloudProvider* provider, QString file,
                                                QString storedPath)
{
    const QFileInfo info(file);
    // Read before the upload. If the document is edited while it is being sent, its later time no
    // longer matches the entry, and it counts as changed.
    const qint64 modified = modifiedMs(info);
    const QString remote = self->remotePathFor(file);
    auto uploading = uploadChecked(provider, file, remote);
    const CloudFileInfo item = co_await uploading;
    // Nothing is recorded for a provider that is no longer connected, even though the bytes have
    // arrived there.
    if (self->_provider != provider) {
        co_return;
    }
    QList<CloudExtraFile> extras;
    const QString folder = info.absolutePath();
    const QString remoteFolder = remote.section(QLatin1Char('/'), 0, -2);
    // The companions follow the document, and the entry is written after the last one. If a
    // companion fails, the whole attempt fails and is repeated, so the index does not name a
    // half-sent set.
    for (const QString& side : markupFilesOf(file)) {
        QString relative = QDir(folder).relativeFilePath(side);
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Uses the rule for relative paths already at upload, so an index entry does not carry a
        // path that breaks it.
        if (!CloudExtraFile::isSafeRelative(relative)) {
            continue;
        }
        auto sending = uploadChecked(provider, side, remoteFolder + QLatin1Char('/') + relative);
        const CloudFileInfo sent = co_await sending;
        extras << CloudExtraFile{relative, sent.id, sent.size, sent.checksum};
    }
    if (self->_provider != provider) {
        co_return;
    }
    // A move during the upload re-keyed the current upload to the new path.
    const QString target = self->_current.value_or(storedPath);
    // Size and checksum are those the store confirmed, and modified is the time read before
    // sending. Together they are what matchesIndex and a later restore compare with.
    CloudIndexEntry entry{provider->id(), item.id, item.size, item.checksum, nowMs(), modified, extras};
    self->putEntry(target, entry);
    self->_marks.insert(target);
    // Just notes that the store's index is out of date; run sends it once the queue is empty,
    // instead of after each file.
    self->_remoteIndexChanged = true;
    self->saveIndex();
}

// ---- restore and free-up ----

QCoro::Task<std::optional<FoundCloudBackup>> CloudBackupService::findBackup(CloudBackupService* self)
{
    // Looks in the store for an index and picks out the documents missing here. The entries are
    // kept in _found for restoreFoundBackup, and the caller gets just their count and total size.
    // Errors are logged and answered with none.
    CloudProvider* provider = self->_provider;
    if (!provider) {
        co_return std::nullopt;
    }
    try {
        auto finding = provider->findByPath(QString::fromLatin1(remoteIndex));
        const std::optional<CloudFileInfo> item = co_await finding;
        // An index the store lists past the cap is not fetched: the read
        // would refuse it as damaged anyway.
        if (!item || item->size > maxIndexBytes) {
            co_return std::nullopt;
        }
        auto folderTask = cloudFolder(self);
        const QString folder = co_await folderTask;
        // Downloaded under a name of its own, so the local index.json is not overwritten.
        const QString local = QDir(folder).filePath(QStringLiteral("restore_index.json"));
        std::optional<OrderedJson> array;
        std::exception_ptr failed;
        try {
            auto downloading = provider->download(item->id, local);
            co_await downloading;
            auto reading = runOnWorker(nullptr, &readCloudIndexFile, local);
            array = co_await reading;
        } catch (...) {
            failed = std::current_exception();
        }
        // Deletes the temporary copy after success and failure alike, before the stored exception
        // is thrown on.
        QFile::remove(local);
        if (failed) {
            std::rethrow_exception(failed);
        }
        if (!array || self->_provider != provider) {
            co_return std::nullopt;
        }
        CloudIndexList found;
        QStringList refused;
        qint64 bytes = 0;
        for (const OrderedJson& element : array->items()) {
            const auto read = CloudIndexEntry::fromJson(element);
            // Entries already in the local index are left out: the local knowledge wins, and
            // restorable offers them anyway.
            if (!read || read->second.providerId != provider->id() || self->_index.contains(read->first)) {
                continue;
            }
            const std::optional<QString> file = self->libraryPathOf(read->first);
            if (!file) {
                // A downloaded index is outside input: nothing is written
                // where it points unless that is inside the library.
                refused << read->first;
                cloudLog(QStringLiteral("cloud restore skipped a path outside the library: ") + read->first);
                continue;
            }
            // A document that exists here is not offered, so the count covers just what a restore
            // would bring back.
            if (!self->isEligible(read->first, read->second) || QFileInfo::exists(*file)) {
                continue;
            }
            found.append(*read);
            bytes += read->second.size;
        }
        self->_found = found;
        // Signals just when the list differs, so repeated searches with the same result do not
        // refresh the page each time.
        if (refused != self->_refused) {
            // The backup page lists what was left out.
            self->_refused = refused;
            emit self->changed();
        }
        if (found.isEmpty()) {
            co_return std::nullopt;
        }
        co_return FoundCloudBackup{bytes, int(found.size())};
    } catch (...) {
        cloudLog(QStringLiteral("cloud backup not found: ") + errorLogText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<FreeUpResult> CloudBackupService::restoreFoundBackup(CloudBackupService* self)
{
    // Takes the entries and empties _found in one step, so a second call does not add them again.
    const CloudIndexList found = std::exchange(self->_found, {});
    for (const auto& [path, entry] : found) {
        // Looked up again because an upload may have recorded the document since the search; that
        // newer entry must not be overwritten.
        if (!self->_index.contains(path)) {
            self->putEntry(path, entry);
        }
    }
    self->saveIndex();
    {
        // The adopted entries are written out, as far as the disk allows, before the downloads
        // begin, so an interrupted restore can be taken up from the local index.
        auto flushing = flushIndex(self);
        co_await flushing;
    }
    // Restores everything that is missing according to the index, not just the entries adopted
    // above.
    auto restoring = restoreAll(self);
    const FreeUpResult result = co_await restoring;
    co_return result;
}

QCoro::Task<QList<CloudRestorable>> CloudBackupService::restorable(CloudBackupService* self)
{
    QList<CloudRestorable> items;
    if (!self->_provider) {
        co_return items;
    }
    for (const QString& stored : self->_order) {
        const CloudIndexEntry& entry = self->_index[stored];
        if (!self->isEligible(stored, entry)) {
            continue;
        }
        // isEligible has just required a result from libraryPathOf, so there is a value to
        // dereference.
        const QString file = *self->libraryPathOf(stored);
        if (QFileInfo::exists(file)) {
            continue;
        }
        items << CloudRestorable{file, QFileInfo(file).fileName(), entry.size};
    }
    // Sorts by name without regard to case; documents with equal names from different folders keep
    // their index order.
    std::stable_sort(items.begin(), items.end(),
                     [](const CloudRestorable& a, const CloudRestorable& b) { return a.name.toLower() < b.name.toLower(); });
    co_return items;
}

QCoro::Task<FreeUpResult> CloudBackupService::restoreAll(CloudBackupService* self)
{
    int settings = 0;
    {
        // The settings come first and are restored even when no document is missing. Their count
        // is carried through to the final result.
        auto restoring = restoreSettings(self);
        settings = co_await restoring;
    }
    auto listing = restorable(self);
    const QList<CloudRestorable> items = co_await listing;
    // The provider is tested again because it may have been signed out while the settings were
    // being restored.
    if (items.isEmpty() || !self->_provider) {
        co_return FreeUpResult{settings, 0};
    }
    auto work = [self, items, settings](JobContext job) -> JobTask<FreeUpResult> {
        return restoreLoop(
            self, items, settings,
            [job](qint64 done, qint64 total) {
                job.report(JobProgress{done, total, std::nullopt, JobStep::file});
            },
            job);
    };
    auto submitted = self->_parts.jobs->submit<FreeUpResult>(currentL10n()->cloudBackupRestoreJob(), work);
    const FreeUpResult result = co_await submitted;
    co_return result;
}

JobTask<FreeUpResult> CloudBackupService::restoreLoop(CloudBackupService* self, QList<CloudRestorable> items,
                                                      int settings, std::function<void(qint64, qint64)> report,
                                                      JobContext job)
{
    int restored = 0;
    qint64 bytes = 0;
    std::exception_ptr first;
    for (const CloudRestorable& item : items) {
        // Stands outside the try block, so a cancel noticed here ends the loop instead of being
        // recorded as a failed file.
        job.checkCancelled();
        // Reports restored files, so a failed one does not move the progress forward.
        report(restored, items.size());
        try {
            auto restoring = restoreFile(self, item.path);
            co_await restoring;
            ++restored;
            bytes += item.size;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            self->_lastError = describeError(error);
            cloudLog(QStringLiteral("cloud restore failed: ") + errorLogText(error));
            // Just the first error is kept for the throw below, while _lastError shows the latest.
            if (!first) {
                first = error;
            }
        }
    }
    // Throws just if nothing at all came back. With three documents and one failure the job
    // succeeds and reports 2 plus the settings.
    if (restored == 0 && first) {
        std::rethrow_exception(first);
    }
    emit self->changed();
    co_return FreeUpResult{restored + settings, bytes};
}

// Downloads to a staging file, compares size and checksum, and then moves it into place. replace
// decides what happens to a file already there: true puts the new one over it, false makes the
// move fail instead.
QCoro::Task<void> CloudBackupService::downloadChecked(
    CloudProvider* provider, QString remoteId, QString file, qint64 size, QString checksum, bool replace)
{
    // The bytes are checked before they take the file's place: a failed or
    // mismatched download leaves whatever was there.
    const QString staging = uniqueStagingPath(file);
    try {
        {
            auto downloading = provider->download(remoteId, staging);
            co_await downloading;
        }
        auto summing = provider->checksumOf(staging);
        const QString local = co_await summing;
        // Size and checksum must both agree with the index; a truncated or altered download ends
        // here.
        if (QFileInfo(staging).size() != size || local != checksum) {
            throw AppException(currentL10n()->cloudBackupRestoreMismatch());
        }
        QString why;
        bool committed = false;
        if (replace) {
            committed = renameDurably(staging, file, &why);
        } else if ((committed = moveNoFollow(staging, file))) {
            (void)syncFolderOf(file); // the file is whole either way
        } else {
            // errno has to be read right after the failed move, before another call can change it.
            why = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!committed) {
            throw FileSystemError(FileSystemErrorKind::general, file, why);
        }
    } catch (...) {
        // Covers every failure, from the download to the move, so no partial staging file is left
        // in the library.
        deleteQuietlyNow(staging);
        throw;
    }
}

// Brings back one document and then its companions. An existing document is kept as it is, yet its
// companions are still checked, so a restore broken off between the two can be completed by a
// second call.
QCoro::Task<QString> CloudBackupService::restoreFile(CloudBackupService* self, QString path)
{
    CloudProvider* provider = self->_provider;
    if (!provider) {
        throw AppException(currentL10n()->cloudBackupRestoreNeedsCloud());
    }
    const QString stored = self->storedPathOf(path);
    auto it = self->_index.constFind(stored);
    const std::optional<QString> file = self->libraryPathOf(stored);
    if (it == self->_index.constEnd() || it->providerId != provider->id() || !file) {
        throw AppException(currentL10n()->cloudBackupRestoreMissing());
    }
    // Copied because the index may change during the waits below, which would leave the iterator
    // dangling.
    const CloudIndexEntry entry = *it;
    if (!QFileInfo::exists(*file)) {
        QDir().mkpath(QFileInfo(*file).absolutePath());
        // A file that appeared there meanwhile is the user's: never replaced.
        auto downloading = downloadChecked(provider, entry.remoteId, *file, entry.size, entry.checksum, false);
        co_await downloading;
        QFile touched(*file);
        // Gives the file the modification time from the index; without it matchesIndex would see a
        // changed document and it would be uploaded again.
        if (touched.open(QIODevice::ReadWrite)) {
            touched.setFileTime(QDateTime::fromMSecsSinceEpoch(entry.modified), QFileDevice::FileModificationTime);
        }
    }
    const QString root = self->_parts.storage->libraryRoot();
    for (const CloudExtraFile& extra : entry.extras) {
        const std::optional<QString> local = companionFileOf(root, *file, extra);
        if (!local) {
            cloudLog(
                QStringLiteral("cloud restore skipped a file that is not the document's companion: ") + extra.relative);
            continue;
        }
        // The size is compared first because it costs nothing, and the checksum just when the
        // sizes agree. A companion that is already identical is not downloaded.
        if (QFileInfo(*local).isFile() && QFileInfo(*local).size() == extra.size) {
            auto summing = provider->checksumOf(*local);
            const auto sum = co_await summing;
            if (sum == extra.checksum) {
                continue;
            }
        }
        // Only the pictures' folder may be missing; it is made as a folder
        // of its own (never through a link) and checked again.
        const QString folder = QFileInfo(*local).absolutePath();
        if (!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink()) {
            (void)QDir().mkdir(folder);
        }
        if (!isPlainFolder(folder)) {
            cloudLog(QStringLiteral("cloud restore skipped a companion without its folder: ") + extra.relative);
            continue;
        }
        // Unlike the document, a companion that differs from the backup is replaced.
        auto downloading = downloadChecked(provider, extra.remoteId, *local, extra.size, extra.checksum, true);
        co_await downloading;
    }
    // After a switch the file is still returned, but it is not marked as backed up with the new
    // provider.
    if (self->_provider == provider) {
        self->_failures.remove(stored);
        self->_marks.insert(stored);
        if (self->_parts.library) {
            self->_parts.library->announceChange();
        }
        emit self->changed();
    }
    co_return *file;
}

// Asks the store about the file now and compares checksums, instead of going by the index.
// freeUpSpace depends on this answer before it deletes, and the mark is corrected along the way.
QCoro::Task<bool> CloudBackupService::isBackedUp(CloudBackupService* self, QString file)
{
    CloudProvider* provider = self->_provider;
    const QString stored = self->storedPathOf(file);
    auto it = self->_index.constFind(stored);
    if (!provider || it == self->_index.constEnd() || it->providerId != provider->id() || !QFileInfo(file).isFile()) {
        co_return false;
    }
    // Copied before the first wait, after which the iterator may no longer be valid.
    const QString remoteId = it->remoteId;
    auto reading = provider->stat(remoteId);
    const std::optional<CloudFileInfo> item = co_await reading;
    bool backed = false;
    // Different sizes settle the matter without reading the local file. If the store no longer has
    // the item, the answer is false.
    if (item && item->size == QFileInfo(file).size()) {
        auto summing = provider->checksumOf(file);
        const auto sum = co_await summing;
        backed = sum == item->checksum;
    }
    if (self->_provider == provider) {
        const bool had = self->_marks.contains(stored);
        if (backed) {
            self->_marks.insert(stored);
        } else {
            self->_marks.remove(stored);
        }
        if (had != backed) {
            emit self->changed();
        }
    }
    co_return backed;
}

// Deletes one companion and returns the bytes freed, or 0 if it was kept. It stays unless it is
// the document's own companion and both the store's copy and the local file carry the recorded
// checksum.
QCoro::Task<qint64> CloudBackupService::freeExtra(
    CloudProvider* provider, QString libraryRoot, QString document, CloudExtraFile extra)
{
    const std::optional<QString> local = companionFileOf(libraryRoot, document, extra);
    if (!local || !QFileInfo(*local).isFile()) {
        co_return 0;
    }
    auto reading = provider->stat(extra.remoteId);
    const std::optional<CloudFileInfo> item = co_await reading;
    if (!item || item->checksum != extra.checksum) {
        co_return 0;
    }
    auto summing = provider->checksumOf(*local);
    const auto sum = co_await summing;
    // A companion edited since the backup differs here and is kept.
    if (sum != extra.checksum) {
        co_return 0;
    }
    // The size has to be read before the file is gone.
    const qint64 size = QFileInfo(*local).size();
    co_return QFile::remove(*local) ? size : 0;
}

QCoro::Task<FreeUpResult> CloudBackupService::freeUpSpace(CloudBackupService* self)
{
    CloudProvider* provider = self->_provider;
    // A second call while one is running returns an empty result, so two passes do not work on the
    // same files.
    if (!provider || self->_freeingUp) {
        co_return FreeUpResult{};
    }
    self->_freeingUp = true;
    emit self->changed();
    FreeUpResult result;
    std::exception_ptr unexpected;
    try {
        // Works on a copy, since uploads and moves may change the index during the waits in the
        // loop.
        const CloudIndexList snapshot = self->index();
        for (const auto& [stored, entry] : snapshot) {
            if (self->_provider != provider) {
                break;
            }
            // A document waiting to be uploaded or being sent may hold changes the store does not
            // have yet, so it is passed over.
            if (self->_queued.contains(stored) || self->_current == stored || !self->isEligible(stored, entry)) {
                continue;
            }
            const QString file = *self->libraryPathOf(stored);
            try {
                if (!QFileInfo(file).isFile()) {
                    continue;
                }
                auto testing = isBackedUp(self, file);
                const bool backedUp = co_await testing;
                // Without a fresh confirmation from the store the local file stays.
                if (!backedUp) {
                    continue;
                }
                // Read before the deletion; the sizes of the companions that go too are added
                // below.
                qint64 bytes = QFileInfo(file).size();
                if (!QFile::remove(file)) {
                    throw FileSystemError(FileSystemErrorKind::general, file, QStringLiteral("not deleted"));
                }
                // The companions go after the document, so a failed deletion of the document
                // leaves the whole set in place.
                for (const CloudExtraFile& extra : entry.extras) {
                    auto freeing = freeExtra(provider, self->_parts.storage->libraryRoot(), file, extra);
                    const qint64 freed = co_await freeing;
                    bytes += freed;
                }
                const QString images = MarkupSidecar::imagesFor(file);
                // Hidden entries count as content, so the pictures' folder is removed just when
                // nothing at all is left in it.
                if (QFileInfo(images).isDir() && QDir(images).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                    QDir().rmdir(images);
                }
                // Just the mark goes. The index entry stays, and through it restorable lists the
                // document for bringing back.
                self->_marks.remove(stored);
                ++result.count;
                result.bytes += bytes;
            } catch (...) {
                // One document that cannot be freed is noted, and the loop goes on with the next.
                const std::exception_ptr error = std::current_exception();
                cloudLog(QStringLiteral("cloud: could not free ") + file + QStringLiteral(": ") + errorLogText(error));
                self->_lastError = describeError(error);
            }
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Reset before a stored exception is thrown on; otherwise one error would block every later
    // call.
    self->_freeingUp = false;
    // The library is told once at the end, and just if a document was in fact removed.
    if (result.count > 0 && self->_parts.library) {
        self->_parts.library->announceChange();
    }
    emit self->changed();
    if (unexpected) {
        std::rethrow_exception(unexpected);
    }
    co_return result;
}

} // namespace orvel
