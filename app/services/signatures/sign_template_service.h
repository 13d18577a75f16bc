#pragma once
// Signing templates kept on this computer: in the private folder
// "Templates", one folder per template (named by its id) holding a copy of
// its PDF, and one index "templates.json", a compact JSON array. The index is
// written to a hidden staging file of its own, flushed and renamed over the
// old one (replaceFileAtomically), so a reader sees the old or the new index,
// never a partial one. A template's folder is made new for it, and removed
// without following links (removeTreeNow).
//
// save, rename and remove run one at a time on the service's queue; the
// listings read at once. An index that does not decode, or is larger than
// maxIndexBytes, is set aside as "templates.json.damaged" (an earlier one
// there is kept, the newer one gets a number after it) before a write starts
// a fresh one. A template whose PDF
// copy went missing stays in the index: list() hides it, listAll() shows it
// flagged, and no write drops it. Main thread only.
#include "services/signing/sign_field.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvel {

class MutationQueue;
class StorageService;

struct SignTemplate {
    QString id;
    QString name;
    QString fileName;
    QString pdfPath; // derived from the folder, id and fileName; never stored
    QStringList roles;
    bool ordered = false;
    QList<SignField> fields;
    QDateTime createdAt;
    bool pdfMissing = false; // derived when listed; never stored

    // The index object: "id", "name", "fileName", "roles", "ordered",
    // "fields", "createdAt" (UTC, ISO 8601 with milliseconds and "Z").
    OrderedJson toJson() const;
    // None unless the value is a well-formed index object; never throws.
    static std::optional<SignTemplate> tryParse(const QJsonValue& value, const QString& folder);
};

class SignTemplateService {
public:
    static constexpr const char* folderName = "Templates";
    static constexpr const char* indexName = "templates.json";
    // Far above any real index (a template with a hundred fields takes some
    // 20 KB), small enough to read at once.
    static constexpr qint64 maxIndexBytes = 16ll * 1024 * 1024;

    explicit SignTemplateService(StorageService* storage);
    ~SignTemplateService();

    StorageService* storage() const { return _storage; }
    // The Templates folder, made when missing.
    QCoro::Task<QString> folder();

    // The readable templates whose PDF copy exists, newest first; an
    // unreadable or damaged index gives none.
    QCoro::Task<QList<SignTemplate>> list();
    // As list, with the templates whose PDF copy is missing, flagged.
    QCoro::Task<QList<SignTemplate>> listAll();

    // Copies file into a new template's folder and appends the template.
    QCoro::Task<SignTemplate> save(QList<SignField> fields, QString name, bool ordered, QString file, QStringList roles);
    // A blank name changes nothing.
    QCoro::Task<void> rename(SignTemplate templ, QString name);
    QCoro::Task<void> remove(SignTemplate templ);

private:
    QCoro::Task<QList<SignTemplate>> readAll(bool forWrite);
    QCoro::Task<void> writeAll(QList<SignTemplate> templates);
    static QCoro::Task<SignTemplate> saveStep(SignTemplateService* self, QList<SignField> fields, QString name,
                                              bool ordered, QString file, QStringList roles);
    static QCoro::Task<void> renameStep(SignTemplateService* self, QString id, QString name);
    static QCoro::Task<void> removeStep(SignTemplateService* self, QString id);

    StorageService* _storage;
    std::unique_ptr<MutationQueue> _queue;
};

} // namespace orvel
