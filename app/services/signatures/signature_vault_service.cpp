/*
 * Keeps signature records as JSON texts in one preference list and their images as files in a
 * private folder. A change to the records runs as a step on one shared queue: it reads the whole
 * list, alters it, writes it all back and raises the change counter. Records that cannot be parsed
 * travel through the steps as their original text. Listings skip the queue; they filter by the
 * current owner and then drop items whose image file is gone. Answers about the computer's items
 * live in two further preference lists of account ids.
 */
#include "services/signatures/signature_vault_service.h"

#include "core/app_exception.h"
#include "core/file_system_error.h"
#include "core/mutation_queue.h"
#include "core/operation_error.h"
#include "core/preference_store.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

namespace orvel {

namespace {

// Copies source over target through a hidden ".part" sibling, private to the
// user; throws FileSystemError. For a worker thread.
void copyImage(QString source, QString target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemError(in.error() == QFileDevice::OpenError && !in.exists() ? FileSystemErrorKind::pathNotFound
                                                                                   : FileSystemErrorKind::general,
                              source, in.errorString());
    }
    const QByteArray bytes = in.readAll();
    // readAll returns what it got without reporting a failure, so the error state tells a short
    // read from a complete file.
    if (in.error() != QFileDevice::NoError) {
        throw FileSystemError(FileSystemErrorKind::general, source, in.errorString());
    }
    QString error;
    if (!replaceFileAtomically(target, bytes, &error)) {
        throw FileSystemError(FileSystemErrorKind::general, target, error);
    }
}

// Deletes file when it exists; throws FileSystemError when that fails.
void deleteImage(QString file)
{
    QFile image(file);
    if (image.exists() && !image.remove()) {
        throw FileSystemError(FileSystemErrorKind::general, file, image.errorString());
    }
}

QList<bool> existing(QStringList files)
{
    QList<bool> found;
    found.reserve(files.size());
    for (const QString& file : files) {
        found.append(QFileInfo(file).isFile());
    }
    return found;
}

qint64 microsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

void SignatureVaultChanges::raise()
{
    emit valueChanged(++_value);
}

SignatureVaultService::SignatureVaultService(StorageService* storage, PreferenceStore* preferences)
    : _storage(storage), _preferences(preferences)
{
}

SignatureVaultChanges& SignatureVaultService::changes()
{
    static SignatureVaultChanges counter;
    return counter;
}

// One queue for all services of the process: with a queue each, two steps could read the same list
// and the later write would drop the earlier change.
MutationQueue& SignatureVaultService::mutations()
{
    static MutationQueue queue;
    return queue;
}

QList<SignatureVaultService::Stored> SignatureVaultService::readAll()
{
    QList<Stored> list;
    int unreadable = 0;
    const QStringList texts = _preferences->getStringList(QString::fromLatin1(preferenceKey)).value_or(QStringList{});
    for (const QString& text : texts) {
        std::optional<SignatureAsset> asset = SignatureAsset::tryParse(text);
        if (asset) {
            asset->filePath = _storage->resolveStoredPath(asset->filePath);
        } else {
            ++unreadable;
        }
        list.append(Stored{std::move(asset), text});
    }
    // Each listing reads the records again, so the warning is given only when the count differs
    // from the last read.
    if (unreadable != _unreadable && unreadable > 0) {
        qWarning("signature vault: %d stored records cannot be read; they are kept as they are", unreadable);
    }
    _unreadable = unreadable;
    return list;
}

QCoro::Task<void> SignatureVaultService::writeAll(QList<Stored> list)
{
    QStringList texts;
    texts.reserve(list.size());
    for (const Stored& stored : list) {
        // A parsed record is written afresh with its path in stored form; an unreadable one goes
        // back exactly as it was read.
        texts.append(stored.asset ? stored.asset->copyWith(std::nullopt, _storage->toStoredPath(stored.asset->filePath)).toJson()
                                  : stored.text);
    }
    bool ok = false;
    try {
        ok = co_await _preferences->setStringList(QString::fromLatin1(preferenceKey), texts);
    } catch (const AppException&) {
        throw; // the file is full: its own message says what to do
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        throw OperationError(QStringLiteral("Could not save local records."));
    }
    // Reached only after a successful write, so listeners reload what is really stored.
    changes().raise();
}

QCoro::Task<QString> SignatureVaultService::folder()
{
    JobTask<QString> making = _storage->privateFolder(QString::fromLatin1(folderName));
    const QString path = co_await std::move(making);
    co_return path;
}

QString SignatureVaultService::newId(const QList<Stored>& stored) const
{
    // Two items added within one microsecond (or after the clock went back)
    // still get distinct ids.
    qint64 id = microsNow();
    // The result lies above each numeric id among the readable records. With the clock at 1000 and
    // ids 1000 and 1001 stored, id goes to 1001 and then to 1002; an id that is not a number is
    // passed over.
    for (const Stored& entry : stored) {
        bool ok = false;
        const qint64 taken = entry.asset ? entry.asset->id.toLongLong(&ok) : 0;
        if (ok && taken >= id) {
            id = taken + 1;
        }
    }
    return QString::number(id);
}

std::optional<QString> SignatureVaultService::owner() const
{
    std::optional<QString> user = currentUser ? currentUser() : std::nullopt;
    // An empty account id counts as signed out, just as fromMap treats an empty ownerId.
    if (user && user->isEmpty()) {
        return std::nullopt;
    }
    return user;
}

bool SignatureVaultService::takesComputerItems(const std::optional<QString>& user) const
{
    return user
           && _preferences->getStringList(QString::fromLatin1(computerItemsTakenKey)).value_or(QStringList{}).contains(*user);
}

// Asks about all files in one go on a worker, so a slow disk does not hold up the calling thread,
// and keeps the candidates' order.
QCoro::Task<QList<SignatureAsset>> SignatureVaultService::existingOf(QList<SignatureAsset> candidates)
{
    QStringList files;
    for (const SignatureAsset& asset : candidates) {
        files.append(asset.filePath);
    }
    const QList<bool> found = co_await QtConcurrent::run(existing, files);
    QList<SignatureAsset> shown;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (found.value(i)) {
            shown.append(candidates.at(i));
        }
    }
    co_return shown;
}

QCoro::Task<QList<SignatureAsset>> SignatureVaultService::list(std::optional<SignatureAssetType> type)
{
    // The owner is taken before the first co_await, so an account change during the file check
    // does not mix two accounts' items.
    const std::optional<QString> user = owner();
    const bool withComputer = !user || takesComputerItems(user);
    QList<SignatureAsset> candidates;
    for (const Stored& stored : readAll()) {
        if (!stored.asset || (type && stored.asset->type != *type)) {
            continue;
        }
        const std::optional<QString>& madeBy = stored.asset->ownerId;
        // Signed out, only items without an owner match. Signed in, the account's own items match,
        // and ownerless ones once it has taken them; another account's never do.
        if ((madeBy && madeBy == user) || (!madeBy && withComputer)) {
            candidates.append(*stored.asset);
        }
    }
    QCoro::Task<QList<SignatureAsset>> checking = existingOf(candidates);
    QList<SignatureAsset> shown = co_await std::move(checking);
    // An account that took the computer's items can see two defaults, its own and the computer's.
    // The stable sort keeps the stored order for equal times.
    std::stable_sort(shown.begin(), shown.end(), [](const SignatureAsset& a, const SignatureAsset& b) {
        if (a.isDefault != b.isDefault) {
            return a.isDefault;
        }
        return a.createdAt > b.createdAt;
    });
    co_return shown;
}

QCoro::Task<std::optional<SignatureAsset>> SignatureVaultService::defaultAsset(SignatureAssetType type)
{
    const std::optional<QString> user = owner();
    QCoro::Task<QList<SignatureAsset>> listing = list(type);
    const QList<SignatureAsset> items = co_await std::move(listing);
    if (items.isEmpty()) {
        co_return std::nullopt;
    }
    // list puts defaults first, so the first item with this owner is its default, or its newest
    // when none is flagged. While signed out each item matches, and the first one is returned.
    for (const SignatureAsset& item : items) {
        if (item.ownerId == user) {
            co_return item;
        }
    }
    co_return items.first();
}

QCoro::Task<bool> SignatureVaultService::offersComputerItems()
{
    const std::optional<QString> user = owner();
    if (!user || takesComputerItems(user)
        || _preferences->getStringList(QString::fromLatin1(computerItemsRefusedKey)).value_or(QStringList{}).contains(*user)) {
        co_return false;
    }
    QList<SignatureAsset> computer;
    for (const Stored& stored : readAll()) {
        if (stored.asset && !stored.asset->ownerId) {
            computer.append(*stored.asset);
        }
    }
    QCoro::Task<QList<SignatureAsset>> checking = existingOf(computer);
    const QList<SignatureAsset> shown = co_await std::move(checking);
    co_return !shown.isEmpty();
}

QCoro::Task<void> SignatureVaultService::answerComputerItems(bool take)
{
    const std::optional<QString> user = owner();
    // Signed out there is no account to file an answer under, and the computer's items are listed
    // already.
    if (!user) {
        co_return;
    }
    const QString answered = QString::fromLatin1(take ? computerItemsTakenKey : computerItemsRefusedKey);
    const QString other = QString::fromLatin1(take ? computerItemsRefusedKey : computerItemsTakenKey);
    QStringList accounts = _preferences->getStringList(answered).value_or(QStringList{});
    if (!accounts.contains(*user)) {
        accounts.append(*user);
        QCoro::Task<bool> storing = _preferences->setStringList(answered, accounts);
        const bool stored = co_await std::move(storing);
        if (!stored) {
            throw OperationError(QStringLiteral("Could not save local records."));
        }
    }
    QStringList before = _preferences->getStringList(other).value_or(QStringList{});
    if (before.removeAll(*user) > 0) {
        QCoro::Task<bool> storing = _preferences->setStringList(other, before);
        co_await std::move(storing);
    }
    // The lists change for this account.
    changes().raise();
}

QCoro::Task<SignatureAsset> SignatureVaultService::add(QString file, QString name, SignatureAssetType type)
{
    // The lambda captures copies, so the step does not depend on the caller's arguments however
    // long it waits its turn. The list is read inside the step, after earlier steps have written
    // theirs.
    return mutations().run([this, file, name, type] { return addStep(this, file, name, type); });
}

QCoro::Task<void> SignatureVaultService::rename(SignatureAsset asset, QString name)
{
    return mutations().run([this, asset, name] { return renameStep(this, asset, name); });
}

QCoro::Task<void> SignatureVaultService::setDefault(SignatureAsset asset)
{
    return mutations().run([this, asset] { return setDefaultStep(this, asset); });
}

QCoro::Task<void> SignatureVaultService::remove(SignatureAsset asset)
{
    return mutations().run([this, asset] { return removeStep(this, asset); });
}

QCoro::Task<void> SignatureVaultService::restoreAsset(SignatureAsset asset, QString file)
{
    return mutations().run([this, asset, file] { return restoreStep(this, asset, file); });
}

// The image is copied before its record is written, so the new record is not stored ahead of its
// file; a failed write takes the copy back.
QCoro::Task<SignatureAsset> SignatureVaultService::addStep(SignatureVaultService* self, QString file, QString name,
                                                           SignatureAssetType type)
{
    QList<Stored> stored = self->readAll();
    // Unreadable records count towards the limit too, since they are written back with the rest.
    if (stored.size() >= maxRecords) {
        throw AppException(AppErrorCode::signaturesFull);
    }
    QCoro::Task<QString> making = self->folder();
    const QString folder = co_await std::move(making);
    SignatureAsset asset;
    asset.id = self->newId(stored);
    asset.type = type;
    asset.ownerId = self->owner();
    asset.filePath = QDir(folder).filePath(toString(type) + QLatin1Char('_') + asset.id + QStringLiteral(".png"));
    co_await QtConcurrent::run(copyImage, file, asset.filePath);
    // Unreadable records may be of any type, so only readable ones count.
    asset.isDefault = std::none_of(stored.cbegin(), stored.cend(), [&asset](const Stored& entry) {
        // The first item of its type for this owner becomes the default; a later one does not take
        // over.
        return entry.asset && entry.asset->type == asset.type && entry.asset->ownerId == asset.ownerId;
    });
    const QString trimmed = name.trimmed();
    asset.name = trimmed.isEmpty() ? asset.label() : trimmed;
    asset.createdAt = QDateTime::currentDateTime();
    stored.append(Stored{asset, QString()});
    try {
        QCoro::Task<void> writing = self->writeAll(stored);
        co_await std::move(writing);
    } catch (...) {
        QFile::remove(asset.filePath);
        throw;
    }
    co_return asset;
}

QCoro::Task<void> SignatureVaultService::renameStep(SignatureVaultService* self, SignatureAsset asset, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    QList<Stored> stored = self->readAll();
    // Only the id of the caller's copy is used, so an outdated copy does not overwrite other
    // stored fields. With no match the list is written back as it was.
    for (Stored& entry : stored) {
        if (entry.asset && entry.asset->id == asset.id) {
            entry.asset->name = trimmed;
        }
    }
    QCoro::Task<void> writing = self->writeAll(stored);
    co_await std::move(writing);
}

QCoro::Task<void> SignatureVaultService::setDefaultStep(SignatureVaultService* self, SignatureAsset asset)
{
    QList<Stored> stored = self->readAll();
    // One pass sets the flag on the chosen item and clears it on the rest of its group. Type and
    // owner bound the group, so the default of the other type or of another account is untouched.
    for (Stored& entry : stored) {
        if (entry.asset && entry.asset->type == asset.type && entry.asset->ownerId == asset.ownerId) {
            entry.asset->isDefault = entry.asset->id == asset.id;
        }
    }
    QCoro::Task<void> writing = self->writeAll(stored);
    co_await std::move(writing);
}

QCoro::Task<void> SignatureVaultService::removeStep(SignatureVaultService* self, SignatureAsset asset)
{
    QList<Stored> stored = self->readAll();
    // Only images of the vault's own folder are deleted: the caller's path
    // and the stored item's, whatever either names.
    const QDir folder(QDir(self->_storage->privateRoot()).filePath(QString::fromLatin1(folderName)));
    // The caller's copy may hold another path than the record, so both are candidates; equal ones
    // are tried once.
    QStringList images{asset.filePath};
    for (const Stored& entry : stored) {
        if (entry.asset && entry.asset->id == asset.id) {
            images.append(entry.asset->filePath);
        }
    }
    images.removeDuplicates();
    for (const QString& image : images) {
        // The direct parent must be the vault folder, so a file in a subfolder or elsewhere stays
        // on disk while its record still goes.
        if (!image.isEmpty() && QFileInfo(image).absolutePath() == folder.absolutePath()) {
            const QString path = QFileInfo(image).absoluteFilePath();
            // A failed delete throws before the list is written, so the record stays and the
            // removal can be repeated; an image already gone does not count as a failure.
            co_await QtConcurrent::run(deleteImage, path);
        }
    }
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [&asset](const Stored& entry) { return entry.asset && entry.asset->id == asset.id; }),
                 stored.end());
    // The first remaining item of the same type and owner, in stored order, inherits the default,
    // so a group that still has items keeps one.
    if (asset.isDefault) {
        for (Stored& entry : stored) {
            if (entry.asset && entry.asset->type == asset.type && entry.asset->ownerId == asset.ownerId) {
                entry.asset->isDefault = true;
                break;
            }
        }
    }
    QCoro::Task<void> writing = self->writeAll(stored);
    co_await std::move(writing);
}

QCoro::Task<void> SignatureVaultService::restoreStep(SignatureVaultService* self, SignatureAsset asset, QString file)
{
    QList<Stored> stored = self->readAll();
    // An item whose id is already stored is left as it is, so restoring the same backup twice adds
    // nothing.
    if (std::any_of(stored.cbegin(), stored.cend(),
                    [&asset](const Stored& entry) { return entry.asset && entry.asset->id == asset.id; })) {
        co_return;
    }
    if (stored.size() >= maxRecords) {
        // The rest of a restore goes on; the backup keeps this item.
        qWarning("signature vault: full, a restored item is left out");
        co_return;
    }
    QCoro::Task<QString> making = self->folder();
    const QString folder = co_await std::move(making);
    // Only the file name part counts: a backup's record never places a file
    // outside the folder.
    QString name = QFileInfo(asset.filePath).fileName();
    // A path without a usable file name gets the name addStep would give: type, underscore, id.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = toString(asset.type) + QLatin1Char('_') + asset.id + QStringLiteral(".png");
    }
    const QString target = QDir(folder).filePath(name);
    co_await QtConcurrent::run(copyImage, file, target);
    // Id, name, owner, type, date and default flag are kept from the backup; only the path changes
    // to the new copy.
    stored.append(Stored{asset.copyWith(std::nullopt, target), QString()});
    QCoro::Task<void> writing = self->writeAll(stored);
    co_await std::move(writing);
}

} // namespace orvel
