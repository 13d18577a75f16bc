/*
 * Keeps copies of shared documents in step with a stored list of records. Each change is queued as
 * a step that reads the whole list, edits it and writes it back, so two changes cannot overwrite
 * each other's result. Steps that make a new copy do so before the write and undo it if the write
 * fails; files no longer needed are deleted only after the write, so a failure leaves the old
 * record with its file. Listing reads outside the queue, filters by account and leaves the removal
 * of dead records to a queued step.
 */
#include "services/library/shared_documents_service.h"

#include "core/app_exception.h"
#include "core/bind_task.h"
#include "core/operation_error.h"
#include "core/preference_store.h"
#include "core/scope_exit.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

namespace orvel {

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Runs on a worker thread, so it takes its paths by value and touches no service state. False
// covers both an unreadable source and a failed replacement.
bool overwrite(QString source, QString target)
{
    // Adding the stored copy itself needs no work. canonicalFilePath is empty for a missing file,
    // so the comparison relies on target existing, which addStep checks before it calls this.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        return true;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Replaced as a whole through a staging file: a link at target is
    // replaced, never written through.
    return replaceFileAtomically(target, file.readAll(), nullptr, 0666);
}

} // namespace

// Both pointers are kept but not owned, so the two objects must outlive the service and its queued
// steps.
SharedDocumentsService::SharedDocumentsService(StorageService* storage, PreferenceStore* preferences)
    : _storage(storage), _preferences(preferences)
{
}

// Keeps the stored order and makes paths absolute. Entries that do not parse are skipped, so a
// step that writes this list back leaves them out of the preference.
QList<ShareRecord> SharedDocumentsService::readAll() const
{
    QList<ShareRecord> records;
    const QStringList stored = _preferences->getStringList(QString::fromLatin1(preferenceKey)).value_or(QStringList{});
    for (const QString& element : stored) {
        if (auto record = ShareRecord::tryParse(element)) {
            record->filePath = _storage->resolveStoredPath(record->filePath);
            records.append(*record);
        }
    }
    return records;
}

// Replaces the whole stored list, so callers must pass every record to be kept, with absolute
// paths. A false result and any exception other than AppException end in the same general message.
QCoro::Task<void> SharedDocumentsService::writeAll(QList<ShareRecord> records)
{
    QStringList texts;
    for (const ShareRecord& record : records) {
        texts.append(record.copyWith(_storage->toStoredPath(record.filePath)).toJson());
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
        throw AppException(QStringLiteral("Could not save local records."));
    }
}

void SharedDocumentsService::bump()
{
    ++_changes;
    emit changesChanged(_changes);
}

// An empty id counts as signed out, as does an unset currentUser.
std::optional<QString> SharedDocumentsService::user() const
{
    std::optional<QString> signedIn = currentUser ? currentUser() : std::nullopt;
    if (signedIn && signedIn->isEmpty()) {
        return std::nullopt;
    }
    return signedIn;
}

bool SharedDocumentsService::answered(const char* key, const QString& user) const
{
    return _preferences->getStringList(QString::fromLatin1(key)).value_or(QStringList{}).contains(user);
}

QCoro::Task<bool> SharedDocumentsService::offersComputerRecords()
{
    const std::optional<QString> signedIn = user();
    if (!signedIn || answered(computerRecordsTakenKey, *signedIn) || answered(computerRecordsRefusedKey, *signedIn)) {
        co_return false;
    }
    // Paths are gathered here and only the file checks go to a worker thread, which gets its own
    // copy of the list and stops at the first file found.
    QStringList files;
    for (const ShareRecord& record : readAll()) {
        if (!record.userId) {
            files.append(record.filePath);
        }
    }
    QFuture<bool> checking = QtConcurrent::run([files] {
        return std::any_of(files.begin(), files.end(), [](const QString& file) { return QFileInfo::exists(file); });
    });
    const bool any = co_await checking;
    co_return any;
}

QCoro::Task<void> SharedDocumentsService::answerComputerRecords(bool take)
{
    const std::optional<QString> signedIn = user();
    if (!signedIn) {
        co_return;
    }
    const QString answeredKey = QString::fromLatin1(take ? computerRecordsTakenKey : computerRecordsRefusedKey);
    const QString otherKey = QString::fromLatin1(take ? computerRecordsRefusedKey : computerRecordsTakenKey);
    QStringList accounts = _preferences->getStringList(answeredKey).value_or(QStringList{});
    // Repeating the same answer stores nothing new here, but lists are still told to reload at the
    // end.
    if (!accounts.contains(*signedIn)) {
        accounts.append(*signedIn);
        QCoro::Task<bool> storing = _preferences->setStringList(answeredKey, accounts);
        const bool stored = co_await std::move(storing);
        if (!stored) {
            throw OperationError(QStringLiteral("Could not save local records."));
        }
    }
    // The old answer is withdrawn only after the new one is stored. Between the two writes the
    // account is in both lists, so offersComputerRecords does not ask again; the other order would
    // leave a moment with no answer at all.
    QStringList before = _preferences->getStringList(otherKey).value_or(QStringList{});
    if (before.removeAll(*signedIn) > 0) {
        QCoro::Task<bool> storing = _preferences->setStringList(otherKey, before);
        co_await std::move(storing);
    }
    // The list changes for this account.
    bump();
}

QCoro::Task<QList<ShareRecord>> SharedDocumentsService::list()
{
    const QList<ShareRecord> all = readAll();
    QList<ShareRecord> present;
    for (const ShareRecord& record : all) {
        if (QFileInfo::exists(record.filePath)) {
            present.append(record);
        }
    }
    // Not awaited: this call answers from what it has already read, and the prune reads the list
    // afresh when its turn in the queue comes.
    if (present.size() < all.size()) {
        (void)_mutations.run(bindTask(&prune, this));
    }
    const std::optional<QString> signedIn = user();
    // Signed out, only records without a userId show. For a user A who took them, those show along
    // with A's own, and records of a user B stay hidden in both cases.
    const bool withComputer = !signedIn || answered(computerRecordsTakenKey, *signedIn);
    QList<ShareRecord> visible;
    for (const ShareRecord& record : present) {
        if ((record.userId && record.userId == signedIn) || (!record.userId && withComputer)) {
            visible.append(record);
        }
    }
    // Records with equal times keep their stored order, in which addStep puts the latest first.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const ShareRecord& a, const ShareRecord& b) { return a.createdAt > b.createdAt; });
    co_return visible;
}

// Sends no change signal, since list already hides records whose files are gone. Nobody awaits the
// result, so errors end here.
QCoro::Task<void> SharedDocumentsService::prune(SharedDocumentsService* self)
{
    try {
        const QList<ShareRecord> all = self->readAll();
        QList<ShareRecord> kept;
        for (const ShareRecord& record : all) {
            if (QFileInfo::exists(record.filePath)) {
                kept.append(record);
            }
        }
        if (kept.size() != all.size()) {
            co_await self->writeAll(kept);
        }
    } catch (...) {
        // Pruning is tidying; the next one tries again.
    }
}

QCoro::Task<ShareRecord> SharedDocumentsService::add(QString file, ShareStatus status, ShareDetails details)
{
    // Not a coroutine itself: the queue's task is handed back as it is.
    return _mutations.run(bindTask(&addStep, this, file, status, details));
}

QCoro::Task<ShareRecord> SharedDocumentsService::addStep(SharedDocumentsService* self, QString file,
                                                         ShareStatus status, ShareDetails details)
{
    const QList<ShareRecord> stored = self->readAll();
    std::optional<ShareRecord> existing;
    // Without a sourceId nothing can match, so such a call makes a new record even for a file
    // shared before.
    if (details.sourceId) {
        for (const ShareRecord& record : stored) {
            if (record.sourceId == details.sourceId) {
                existing = record;
                break;
            }
        }
    }
    // With 2000 records stored, a new one is refused, but one with a known sourceId goes on
    // because it replaces its predecessor and the count stays at 2000.
    if (!existing && stored.size() >= maxRecords) {
        throw AppException(AppErrorCode::sharedRecordsFull);
    }
    // All three conditions are needed: a changed status calls for another folder, and a lost copy
    // has to be made anew.
    const bool inPlace = existing && existing->status == status && QFileInfo::exists(existing->filePath);
    QString copy;
    if (inPlace) {
        copy = existing->filePath;
        const bool copied = co_await QtConcurrent::run(overwrite, file, copy);
        if (!copied) {
            throw FileSystemError(FileSystemErrorKind::general, file, QStringLiteral("Cannot copy the file"));
        }
    } else {
        if (!QFileInfo(file).isFile()) {
            throw FileSystemError(FileSystemErrorKind::pathNotFound, file, QStringLiteral("Cannot copy the file"));
        }
        const NewFileOptions plain{false, false, {}};
        copy = co_await self->_storage->copyInto(file, folderOf(status), QString(), plain);
    }

    ShareRecord record;
    // A replaced record keeps its id, so a ShareRecord still held by a caller can be matched by
    // changeStep and removeStep. New ids are milliseconds times 1000: 1700000000000 gives
    // "1700000000000000".
    record.id = existing ? existing->id : QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    record.filePath = copy;
    record.title = QFileInfo(copy).fileName();
    record.status = status;
    record.createdAt = QDateTime::currentDateTime();
    record.recipientName = trimmedOrNone(details.recipientName);
    record.recipientEmail = trimmedOrNone(details.recipientEmail);
    record.note = trimmedOrNone(details.note);
    // Kept untrimmed, unlike the texts above, because the search for an existing record compares
    // it exactly.
    record.sourceId = details.sourceId;
    record.userId = self->currentUser ? self->currentUser() : std::nullopt;

    // Appended, not brace-initialised: GCC 12 frees an initializer list in a
    // coroutine twice.
    QList<ShareRecord> next;
    next.append(record);
    for (const ShareRecord& other : stored) {
        if (!existing || other.id != existing->id) {
            next.append(other);
        }
    }
    {
        // A new copy no record names would lie unseen in "Shared/".
        const auto removeCopy = onFailure([inPlace, &copy] {
            // A copy overwritten in place must survive a failed write, since the old record still
            // names it.
            if (!inPlace) {
                deleteQuietlyNow(copy);
            }
        });
        co_await self->writeAll(next);
    }
    // When the old copy was lost, the new one may land on the very same path; without the path
    // comparison this would delete the file just made.
    if (existing && !inPlace && existing->filePath != copy) {
        co_await deleteQuietly(existing->filePath);
    }
    self->bump();
    co_return record;
}

QCoro::Task<ShareRecord> SharedDocumentsService::changeStatus(ShareRecord record, ShareStatus status)
{
    return _mutations.run(bindTask(&changeStep, this, record, status));
}

// The caller's record, not the stored one, supplies the path and all kept fields; the stored entry
// is found by id and replaced where it stands, so the order does not change.
QCoro::Task<ShareRecord> SharedDocumentsService::changeStep(SharedDocumentsService* self, ShareRecord record,
                                                            ShareStatus status)
{
    if (!QFileInfo(record.filePath).isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, record.filePath,
                              QStringLiteral("Cannot copy the file"));
    }
    const NewFileOptions plain{false, false, {}};
    const QString copy = co_await self->_storage->copyInto(record.filePath, folderOf(status), QString(), plain);
    const ShareRecord updated = record.copyWith(copy, status);
    {
        const auto removeCopy = onFailure([&copy] { deleteQuietlyNow(copy); });
        QList<ShareRecord> all = self->readAll();
        for (ShareRecord& stored : all) {
            if (stored.id == updated.id) {
                stored = updated;
            }
        }
        co_await self->writeAll(all);
    }
    // Only now does the stored list name the new copy. Deleting earlier would leave the record
    // without a file if the write failed.
    deleteQuietlyNow(record.filePath);
    self->bump();
    co_return updated;
}

QCoro::Task<void> SharedDocumentsService::remove(ShareRecord record)
{
    return _mutations.run(bindTask(&removeStep, this, record));
}

// Matches by id alone. The record goes first: if the write throws, the file is still there and the
// record still points to it.
QCoro::Task<void> SharedDocumentsService::removeStep(SharedDocumentsService* self, ShareRecord record)
{
    QList<ShareRecord> kept;
    for (const ShareRecord& stored : self->readAll()) {
        if (stored.id != record.id) {
            kept.append(stored);
        }
    }
    co_await self->writeAll(kept);
    co_await deleteQuietly(record.filePath);
    self->bump();
}

} // namespace orvel
