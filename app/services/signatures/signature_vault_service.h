#pragma once
// The signature vault: the user's saved signatures and initials, one PNG per
// item in the private "Signatures" folder and one JSON record per item in the
// preference "signature_vault_v1" (a string list, in the order the items
// were added). The vault is the only writer of both.
//
// Every write (add, rename, setDefault, remove, restoreAsset) is one step of
// one process-wide queue: it reads the whole list, changes it and writes it
// back, so no update is lost; each successful write raises changes() by one.
// Reads (list, defaultAsset) run at once and may see the state before or
// after a pending step.
//
// Nothing stored is lost by a write: a record that cannot be read is left out
// of every list (and logged) but written back as it stands, and an item whose
// image is missing is only hidden, keeping its place and default flag.
// Images are copied into the folder through a hidden ".part" file; the caller
// keeps the file it passed in.
//
// The vault holds at most maxRecords stored records (readable or not). add
// refuses one more with AppException signaturesFull before copying anything,
// and restoreAsset leaves a backup's item out (logged): every item is one the
// user made, so none is dropped to make room. A write the preference file
// refuses as too large fails with its preferencesFull. Main thread only.
#include "services/signatures/signature_asset.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class MutationQueue;
class PreferenceStore;
class StorageService;

// The vault's change counter, one per process; starts at 0.
class SignatureVaultChanges : public QObject {
    Q_OBJECT
public:
    int value() const { return _value; }
    void raise();

signals:
    void valueChanged(int value);

private:
    int _value = 0;
};

class SignatureVaultService {
public:
    static constexpr const char* preferenceKey = "signature_vault_v1";
    static constexpr const char* folderName = "Signatures";
    // Signatures and initials together; a few hundred bytes a record.
    static constexpr int maxRecords = 100;
    // The accounts that took the computer's items, and those that did not.
    static constexpr const char* computerItemsTakenKey = "signature_vault_computer_items_taken_v1";
    static constexpr const char* computerItemsRefusedKey = "signature_vault_computer_items_refused_v1";

    SignatureVaultService(StorageService* storage, PreferenceStore* preferences);

    static SignatureVaultChanges& changes();

    // The signed-in account's id, or none; set by the service graph. Unset,
    // everything is the computer's.
    std::function<std::optional<QString>()> currentUser;

    // The readable items (of type, when given) of the signed-in account
    // (with the computer's once it took them), or of the computer when
    // nobody is signed in, whose image exists: defaults first, then the
    // newest first.
    QCoro::Task<QList<SignatureAsset>> list(std::optional<SignatureAssetType> type = std::nullopt);
    // The first listed item of type that the signed-in account made (its
    // default when the image exists, else its newest), else the first listed
    // one; none when nothing of the type is listed. Never another account's.
    QCoro::Task<std::optional<SignatureAsset>> defaultAsset(SignatureAssetType type);

    // Copies file in as a new item; the name trimmed, or the type's label
    // when blank. The first item of its type becomes the type's default.
    // Fails with signaturesFull when the vault holds maxRecords.
    QCoro::Task<SignatureAsset> add(QString file, QString name, SignatureAssetType type);
    // A blank name changes nothing (no write).
    QCoro::Task<void> rename(SignatureAsset asset, QString name);
    // Makes asset the one default of its type.
    QCoro::Task<void> setDefault(SignatureAsset asset);
    // Deletes the item and its image; a deleted default passes its flag to
    // the first remaining stored item of its type.
    QCoro::Task<void> remove(SignatureAsset asset);
    // Puts an item read from a backup back (its filePath a bare file name,
    // file the downloaded image) unless its id is stored already or the
    // vault holds maxRecords.
    QCoro::Task<void> restoreAsset(SignatureAsset asset, QString file);

    // True when an account is signed in that was never asked about the
    // computer's items and some of them are there to offer.
    QCoro::Task<bool> offersComputerItems();
    // The signed-in account's answer: take the computer's items into its
    // lists, or not; kept for every later start. Nothing when signed out.
    QCoro::Task<void> answerComputerItems(bool take);

    // How many stored records could not be read at the last read.
    int unreadableRecords() const { return _unreadable; }

private:
    // One stored element: the item, or the text that did not read as one.
    struct Stored {
        std::optional<SignatureAsset> asset;
        QString text;
    };

    QList<Stored> readAll();
    std::optional<QString> owner() const;
    bool takesComputerItems(const std::optional<QString>& user) const;
    QCoro::Task<QList<SignatureAsset>> existingOf(QList<SignatureAsset> candidates);
    QCoro::Task<void> writeAll(QList<Stored> list);
    QCoro::Task<QString> folder();
    QString newId(const QList<Stored>& stored) const;

    static MutationQueue& mutations();
    static QCoro::Task<SignatureAsset> addStep(SignatureVaultService* self, QString file, QString name, SignatureAssetType type);
    static QCoro::Task<void> renameStep(SignatureVaultService* self, SignatureAsset asset, QString name);
    static QCoro::Task<void> setDefaultStep(SignatureVaultService* self, SignatureAsset asset);
    static QCoro::Task<void> removeStep(SignatureVaultService* self, SignatureAsset asset);
    static QCoro::Task<void> restoreStep(SignatureVaultService* self, SignatureAsset asset, QString file);

    StorageService* _storage;
    PreferenceStore* _preferences;
    int _unreadable = 0;
};

} // namespace orvel
