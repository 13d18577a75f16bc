#pragma once
// TemplateStore keeps the user's saved templates, newest first, as one JSON
// text in the preference "my_templates_v1": {"v": 1, "items": [...]}. Every
// change notifies (changed) at once and then queues a write of the list as it
// is at that moment; writes run one after another in call order. Stored text
// that cannot be read in full is never silently lost: its raw text is copied
// once to "my_templates_v1_backup" before the first write that would replace
// it, and the list is not written while that copy fails.
//
// The list holds at most maxTemplates: add and duplicate refuse one more with
// AppException templatesFull and change nothing, since every template is one
// the user saved and none may be dropped to make room. A write the preference
// file refuses as too large (preferencesFull) leaves the list in memory as
// any failed write does, with saveRefusal() saying why. Main thread only.
#include "services/templates/template_document.h"
#include "core/app_exception.h"
#include "core/mutation_queue.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class PreferenceStore;

struct SavedTemplate {
    QString id;
    QString name;
    TemplateDocument document;
    QDateTime created; // local time, to the millisecond
    int uses = 0;
    bool keepsLook = true;

    SavedTemplate withName(QString value) const;
    SavedTemplate withDocument(TemplateDocument value) const;
    SavedTemplate withUses(int value) const;

    OrderedJson toJson() const;
    // None unless json is an object with a string "id" and "name" and an
    // object "document".
    static std::optional<SavedTemplate> fromJson(const OrderedJson& json);
};

class TemplateStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "my_templates_v1";
    static constexpr const char* backupKey = "my_templates_v1_backup";
    // Far more than anyone keeps, and far below the preference file's cap.
    static constexpr int maxTemplates = 200;

    // clock: microseconds since the epoch (ids and creation times); the
    // system clock when empty.
    explicit TemplateStore(PreferenceStore* preferences, std::function<qint64()> clock = {});

    QList<SavedTemplate> items() const { return _items; }
    bool loaded() const { return _loaded; }
    // The error of the last failed load (the text did not parse).
    const std::optional<QString>& loadError() const { return _loadError; }
    // The last write failed or was held back; the list in memory stands.
    bool saveFailed() const { return _saveFailed; }
    // Why the last write failed when the preference file refused it as too
    // large; its message is the one to show.
    const std::optional<AppException>& saveRefusal() const { return _saveRefusal; }

    // Reads the stored list once; after a failed load, again from scratch.
    QCoro::Task<void> load();
    // Inserts at the front and waits for its write; past maxTemplates fails
    // with templatesFull.
    QCoro::Task<SavedTemplate> add(TemplateDocument document, bool keepsLook, QString name);
    // Counts a PDF made from the template; an invoice also keeps the number
    // used (when not blank). Nothing for an unknown id.
    QCoro::Task<void> recordUse(QString id, QString number);
    // Nothing for an unknown id or a blank name.
    QCoro::Task<void> rename(QString id, QString name);
    QCoro::Task<void> remove(QString id);
    // A copy right after the source, or none for an unknown id; past
    // maxTemplates fails with templatesFull.
    QCoro::Task<std::optional<SavedTemplate>> duplicate(QString id, QString name);

    // The data a new fill starts from: the saved fields and lines, an invoice
    // number counted on.
    static TemplateData prefill(const SavedTemplate& saved);

    // Completes when every write queued so far has ended.
    QCoro::Task<void> saved();

signals:
    void changed();

private:
    qint64 nowMicros() const;
    QString newId() const;
    int indexOf(const QString& id) const;
    void readStored();
    // Queues a write of the list as it is now.
    QCoro::Task<void> save();
    static QCoro::Task<void> writeStep(TemplateStore* self, QString text);

    PreferenceStore* _preferences;
    std::function<qint64()> _clock;
    QList<SavedTemplate> _items;
    bool _loaded = false;
    std::optional<QString> _loadError;
    std::optional<QString> _unreadable;
    bool _saveFailed = false;
    std::optional<AppException> _saveRefusal;
    MutationQueue _writes;
};

} // namespace orvel
