#pragma once
// CreateDraftStore keeps the Create editor's drafts in the private folder
// "create_drafts": one folder per draft id holding "draft.json" (the
// document's JSON, compact UTF-8, replaced atomically) and "images" (the
// photos and image stamps, by file name).
//
// Work for one draft runs one step at a time: saves and deletions of the
// same draft queue behind each other, so two saves never interleave their
// write and image clean-up. A save removes only the images that neither the
// saved document nor the current one (when the caller says which that is)
// uses, and never an image whose copy began after the save was asked for or
// is still running.
//
// A draft whose "draft.json" is missing, unreadable, larger than
// maxDocumentBytes or from a newer version is listed with that state and left
// alone: save refuses to write over it and only remove, the user's own
// choice, deletes it. save also refuses a document that would be larger than
// maxDocumentBytes (InvalidInputError), keeping the draft saved before.
//
// Main thread only; reading, writing, copying and listing run in workers.
#include "core/mutation_queue.h"
#include "services/create/create_document.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class StorageService;

enum class CreateDraftState {
    ok,      // a version-1 document
    damaged, // no draft.json, or one that is too large or does not read as a document
    newer,   // a document of a later version than this one reads
};

QString toString(CreateDraftState state);

struct CreateDraftInfo {
    QString id;
    QString name; // "" when untitled or not readable
    int blockCount = 0;
    QDateTime modified; // of draft.json (of the folder when it is missing)
    CreateDraftState state = CreateDraftState::ok;
};

class CreateDraftStore {
public:
    static constexpr const char* folderName = "create_drafts";
    static constexpr const char* documentFile = "draft.json";
    static constexpr const char* imagesFolder = "images";
    // The largest draft.json read: fifty pages of text come to well under a
    // megabyte, and images live beside it, never in it.
    static constexpr qint64 maxDocumentBytes = 16ll * 1024 * 1024;

    explicit CreateDraftStore(StorageService* storage);
    ~CreateDraftStore();
    CreateDraftStore(const CreateDraftStore&) = delete;
    CreateDraftStore& operator=(const CreateDraftStore&) = delete;

    StorageService* storage() const { return _storage; }

    // "d" and the time in microseconds in base 36; never the same twice in
    // one process.
    QString newId();
    static bool isValidId(const QString& id);

    // Copies file into the draft's images folder (made when missing) under a
    // new name ("p", time, a known extension in lower case or ".jpg").
    QCoro::Task<QString> addImage(QString id, QString file);
    // The file of a plain image name in the draft's images folder (not
    // tested for existence); none for a name with a path in it or "..".
    std::optional<QString> imageFile(const QString& id, const QString& name) const;
    // Writes the document and removes the images no longer used. inUseNow,
    // when given, is asked for the image names of the caller's current
    // document just before the clean-up, which keeps them too.
    QCoro::Task<void> save(QString id, CreateDocument document, std::function<QSet<QString>()> inUseNow = {});
    // The draft, or none (logged) when it is missing, unreadable or newer.
    QCoro::Task<std::optional<CreateDocument>> load(QString id);
    // Every draft folder, newest first; damaged and newer ones with their state.
    QCoro::Task<QList<CreateDraftInfo>> list();
    // Deletes the draft's folder with everything in it (the spec's delete).
    QCoro::Task<void> remove(QString id);

    // Fails with InvalidInputError "Not a draft id: " + id.
    static void checkId(const QString& id);

private:
    QCoro::Task<QString> draftsFolder();
    QString draftFolderNow(const QString& id) const;
    MutationQueue& queueOf(const QString& id);
    QString uniqueStamp();
    QCoro::Task<void> saveNow(QString id, CreateDocument document, std::function<QSet<QString>()> inUseNow,
                              quint64 startedAt);

    StorageService* _storage;
    QString _folder; // create_drafts, once asked for
    qint64 _lastStamp = 0;
    quint64 _imageSequence = 0;
    // Per draft: the images added in this process, with the sequence number
    // when their copy began, and those whose copy is still running.
    QHash<QString, QHash<QString, quint64>> _added;
    QHash<QString, QSet<QString>> _copying;
    QHash<QString, std::shared_ptr<MutationQueue>> _queues;
};

} // namespace orvel
