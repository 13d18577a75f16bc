#pragma once
// The documents the user shared, received, sent for signature, signed or
// closed: a copy of each in the "Shared/" folder of its status and a record
// in the preference "shared_documents_v1" (a string list of JSON records,
// paths in stored form). The only writer of either. add, changeStatus and
// remove (and the prune that list starts) run one after another on one
// queue of this class; list reads without it. changes() grows by one after
// every successful change.
//
// At most maxRecords are kept. add refuses a new record past it with
// AppException sharedRecordsFull before copying anything (replacing the
// record of the same sourceId still works): no record is dropped to make
// room, since each holds the only way to the copy in "Shared/" (which the
// library does not list), and a signed or received copy may be the only one.
// A write the preference file refuses as too large fails with its
// preferencesFull. Main thread only.
#include "services/library/share_record.h"
#include "core/mutation_queue.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace orvel {

class PreferenceStore;
class StorageService;

struct ShareDetails {
    std::optional<QString> note = std::nullopt;
    std::optional<QString> recipientEmail = std::nullopt;
    std::optional<QString> recipientName = std::nullopt;
    std::optional<QString> sourceId = std::nullopt;
};

class SharedDocumentsService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "shared_documents_v1";
    // Years of sharing every day, at a few hundred bytes a record.
    static constexpr int maxRecords = 2000;

    SharedDocumentsService(StorageService* storage, PreferenceStore* preferences);
    StorageService* storage() const { return _storage; }

    // The accounts that took the records made while nobody was signed in
    // (the computer's), and those that did not.
    static constexpr const char* computerRecordsTakenKey = "shared_documents_computer_records_taken_v1";
    static constexpr const char* computerRecordsRefusedKey = "shared_documents_computer_records_refused_v1";

    // The signed-in user's id, or none; set by the service graph.
    std::function<std::optional<QString>()> currentUser;

    int changes() const { return _changes; }

    // The records whose copies exist and that belong to the signed-in user
    // (with the computer's once that user took them), or the computer's
    // while nobody is signed in, newest first. Starts a prune when copies
    // are gone.
    QCoro::Task<QList<ShareRecord>> list();
    // True when a user is signed in who was never asked about the
    // computer's records and some of them are there to offer.
    QCoro::Task<bool> offersComputerRecords();
    // The signed-in user's answer: take the computer's records into the
    // list, or not; kept for every later start. Nothing when signed out.
    QCoro::Task<void> answerComputerRecords(bool take);
    // Copies file into the status folder (over the existing copy of a record
    // with the same sourceId and status) and stores the record first.
    QCoro::Task<ShareRecord> add(QString file, ShareStatus status, ShareDetails details = {});
    // Moves the record's copy into the folder of status.
    QCoro::Task<ShareRecord> changeStatus(ShareRecord record, ShareStatus status);
    QCoro::Task<void> remove(ShareRecord record);

signals:
    void changesChanged(int changes);

private:
    QList<ShareRecord> readAll() const;
    std::optional<QString> user() const;
    bool answered(const char* key, const QString& user) const;
    QCoro::Task<void> writeAll(QList<ShareRecord> records);
    void bump();
    static QCoro::Task<void> prune(SharedDocumentsService* self);
    static QCoro::Task<ShareRecord> addStep(SharedDocumentsService* self, QString file, ShareStatus status,
                                            ShareDetails details);
    static QCoro::Task<ShareRecord> changeStep(SharedDocumentsService* self, ShareRecord record, ShareStatus status);
    static QCoro::Task<void> removeStep(SharedDocumentsService* self, ShareRecord record);

    StorageService* _storage;
    PreferenceStore* _preferences;
    int _changes = 0;
    // The read-modify-write steps of this service's records, one after another.
    MutationQueue _mutations;
};

} // namespace orvel
