/*
 * Keeps the saved templates as a list in memory and mirrors it as one JSON text in the
 * preferences. load fills the list; the methods that change it emit changed and then await save,
 * so listeners hear of a change before its write has finished. Writes go through one queue, each
 * with the text as it stood when save was called. Stored text that cannot be read in full is held
 * in _unreadable and must reach the backup key before the list is overwritten. A failed write is
 * recorded in _saveFailed, not thrown.
 */
#include "services/templates/template_store.h"

#include "core/preference_store.h"
#include "services/templates/invoice_totals.h"

#include <QDebug>

#include <chrono>

namespace orvel {

SavedTemplate SavedTemplate::withName(QString value) const
{
    SavedTemplate copy = *this;
    copy.name = std::move(value);
    return copy;
}

SavedTemplate SavedTemplate::withDocument(TemplateDocument value) const
{
    SavedTemplate copy = *this;
    copy.document = std::move(value);
    return copy;
}

SavedTemplate SavedTemplate::withUses(int value) const
{
    SavedTemplate copy = *this;
    copy.uses = value;
    return copy;
}

OrderedJson SavedTemplate::toJson() const
{
    return OrderedJson::object({
        {QStringLiteral("id"), OrderedJson::string(id)},
        {QStringLiteral("name"), OrderedJson::string(name)},
        {QStringLiteral("created"), OrderedJson::integer(created.toMSecsSinceEpoch())},
        {QStringLiteral("uses"), OrderedJson::integer(uses)},
        {QStringLiteral("keepsLook"), OrderedJson::boolean(keepsLook)},
        {QStringLiteral("document"), document.toJson()},
    });
}

// id, name and document are required, and an item without them is refused. The other fields have
// fallbacks: created becomes the epoch, and keepsLook is true unless false is stored.
std::optional<SavedTemplate> SavedTemplate::fromJson(const OrderedJson& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const OrderedJson* id = json.find(QStringLiteral("id"));
    const OrderedJson* name = json.find(QStringLiteral("name"));
    const OrderedJson* document = json.find(QStringLiteral("document"));
    if (!id || !id->isString() || !name || !name->isString() || !document || !document->isObject()) {
        return std::nullopt;
    }
    SavedTemplate saved;
    saved.id = id->toString();
    saved.name = name->toString();
    saved.document = TemplateDocument::fromJson(*document);
    const OrderedJson* created = json.find(QStringLiteral("created"));
    saved.created = QDateTime::fromMSecsSinceEpoch(created && created->isInteger() ? created->toInteger() : 0);
    const OrderedJson* uses = json.find(QStringLiteral("uses"));
    if (uses && uses->isInteger()) {
        // Clamped before narrowing to int: a stored -3 becomes 0 and 5000000000 becomes
        // 2147483647.
        saved.uses = int(std::clamp<qint64>(uses->toInteger(), 0, std::numeric_limits<int>::max()));
    }
    const OrderedJson* keepsLook = json.find(QStringLiteral("keepsLook"));
    saved.keepsLook = !(keepsLook && keepsLook->isBool() && !keepsLook->toBool());
    return saved;
}

TemplateStore::TemplateStore(PreferenceStore* preferences, std::function<qint64()> clock)
    : _preferences(preferences), _clock(std::move(clock))
{
}

// A clock passed to the constructor replaces the system's and has to give microseconds too, as add
// and duplicate divide by 1000.
qint64 TemplateStore::nowMicros() const
{
    if (_clock) {
        return _clock();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With three templates in the list at microsecond 5000 the id is 5000-3. It is taken before the
// new template is inserted.
QString TemplateStore::newId() const
{
    return QString::number(nowMicros()) + QLatin1Char('-') + QString::number(_items.size());
}

int TemplateStore::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (_items.at(i).id == id) {
            return int(i);
        }
    }
    return -1;
}

void TemplateStore::readStored()
{
    const std::optional<QString> raw = _preferences->getString(QString::fromLatin1(preferenceKey));
    if (!raw) {
        return;
    }
    try {
        const OrderedJson root = OrderedJson::parse(raw->toUtf8());
        const OrderedJson* version = root.find(QStringLiteral("v"));
        const OrderedJson* items = root.find(QStringLiteral("items"));
        // A list of another version or shape counts as unreadable without setting _loadError, so
        // the store starts empty and load does not read it again.
        if (!root.isObject() || !version || !version->isNumber() || version->toDouble() != 1 || !items ||
            !items->isArray()) {
            _unreadable = *raw;
            return;
        }
        for (const OrderedJson& item : items->items()) {
            if (auto saved = SavedTemplate::fromJson(item)) {
                _items.append(std::move(*saved));
            } else {
                // The readable items stay in the list; the whole text, not just the refused item,
                // is kept for the backup.
                _unreadable = *raw;
            }
        }
    } catch (const OrvelError& error) {
        // Setting _loadError is what lets a later load try again.
        _loadError = error.message();
        _unreadable = *raw;
        _items.clear();
        qDebug().noquote() << "templates unreadable:" << error.message();
    }
}

QCoro::Task<void> TemplateStore::load()
{
    // After a load without an error this does nothing, so a second call cannot throw away changes
    // made since.
    if (_loaded && !_loadError) {
        co_return;
    }
    _items.clear();
    _loadError.reset();
    readStored();
    _loaded = true;
    emit changed();
}

QCoro::Task<void> TemplateStore::save()
{
    QList<OrderedJson> items;
    for (const SavedTemplate& saved : std::as_const(_items)) {
        items.append(saved.toJson());
    }
    const QString text = QString::fromUtf8(
        OrderedJson::object({{QStringLiteral("v"), OrderedJson::integer(1)},
                             {QStringLiteral("items"), OrderedJson::array(std::move(items))}})
            .serialize());
    // The text is captured by value, so later changes to the list wait for their own write.
    // writeStep is static and takes what it needs as parameters, because a coroutine keeps those
    // in its frame, while a lambda's captures end with the lambda.
    return _writes.run([this, text]() { return writeStep(this, text); });
}

QCoro::Task<void> TemplateStore::writeStep(TemplateStore* self, QString text)
{
    try {
        if (self->_unreadable) {
            const bool backedUp = co_await self->_preferences->setString(QString::fromLatin1(backupKey),
                                                                          *self->_unreadable);
            if (!backedUp) {
                // The unreadable text stays the only copy until it is safe.
                self->_saveFailed = true;
                qDebug().noquote() << "templates not saved: the unreadable list could not be backed up";
                co_return;
            }
            // Cleared once backed up, so later saves write the list straight away and do not back
            // this text up again.
            self->_unreadable.reset();
        }
        const bool written = co_await self->_preferences->setString(QString::fromLatin1(preferenceKey), text);
        // The newest write decides: a success clears an earlier failure.
        self->_saveFailed = !written;
        self->_saveRefusal.reset();
        if (!written) {
            qDebug().noquote() << "templates not saved: the preference file could not be written";
        }
    } catch (const AppException& refusal) {
        self->_saveFailed = true;
        self->_saveRefusal = refusal;
        qDebug().noquote() << "templates not saved:" << refusal.message();
    } catch (const std::exception& error) {
        self->_saveFailed = true;
        self->_saveRefusal.reset();
        qDebug().noquote() << "templates not saved:" << error.what();
    }
}

QCoro::Task<void> TemplateStore::saved()
{
    const auto nothing = []() -> QCoro::Task<void> { co_return; };
    // The empty step queues behind the writes already asked for; once it has had its turn, they
    // are done.
    co_await _writes.run(nothing);
}

QCoro::Task<SavedTemplate> TemplateStore::add(TemplateDocument document, bool keepsLook, QString name)
{
    if (_items.size() >= maxTemplates) {
        throw AppException(AppErrorCode::templatesFull);
    }
    SavedTemplate saved;
    saved.id = newId();
    saved.name = name.trimmed();
    saved.document = std::move(document);
    saved.created = QDateTime::fromMSecsSinceEpoch(nowMicros() / 1000);
    saved.keepsLook = keepsLook;
    // The newest template goes first. The caller gets its own copy, unaffected by changes to the
    // list while the write runs.
    _items.prepend(saved);
    emit changed();
    co_await save();
    co_return saved;
}

QCoro::Task<void> TemplateStore::recordUse(QString id, QString number)
{
    const int index = indexOf(id);
    if (index < 0) {
        co_return;
    }
    SavedTemplate saved = _items.at(index);
    const QString trimmed = number.trimmed();
    // Only an invoice takes over a number: after a PDF with 0009 the template holds 0009, and
    // prefill counts on from there. A blank number leaves the stored one.
    if (!trimmed.isEmpty() && saved.document.kind == TemplateKind::invoice) {
        saved.document =
            saved.document.withData(saved.document.data.withField(QStringLiteral("number"), trimmed));
    }
    // The count stops at the largest int, where adding one would overflow.
    _items[index] = saved.withUses(saved.uses == std::numeric_limits<int>::max() ? saved.uses : saved.uses + 1);
    emit changed();
    co_await save();
}

QCoro::Task<void> TemplateStore::rename(QString id, QString name)
{
    const int index = indexOf(id);
    const QString trimmed = name.trimmed();
    // An unknown id or a blank name changes nothing, so there is no signal and no write.
    if (index < 0 || trimmed.isEmpty()) {
        co_return;
    }
    _items[index] = _items.at(index).withName(trimmed);
    emit changed();
    co_await save();
}

QCoro::Task<void> TemplateStore::remove(QString id)
{
    const qsizetype removed = _items.removeIf([&id](const SavedTemplate& saved) { return saved.id == id; });
    if (removed == 0) {
        co_return;
    }
    emit changed();
    co_await save();
}

QCoro::Task<std::optional<SavedTemplate>> TemplateStore::duplicate(QString id, QString name)
{
    const int index = indexOf(id);
    if (index < 0) {
        co_return std::nullopt;
    }
    if (_items.size() >= maxTemplates) {
        throw AppException(AppErrorCode::templatesFull);
    }
    SavedTemplate copy;
    copy.id = newId();
    copy.name = name;
    copy.document = _items.at(index).document;
    copy.keepsLook = _items.at(index).keepsLook;
    copy.created = QDateTime::fromMSecsSinceEpoch(nowMicros() / 1000);
    // Placed directly after the original, not first as in add; the original's uses are not carried
    // over.
    _items.insert(index + 1, copy);
    emit changed();
    co_await save();
    co_return copy;
}

// Works on a copy, so the stored number stays until recordUse replaces it, and filling the form
// twice proposes the same number. An empty number stays empty.
TemplateData TemplateStore::prefill(const SavedTemplate& saved)
{
    TemplateData data = saved.document.data;
    const QString number = data.field(QStringLiteral("number"));
    if (saved.document.kind == TemplateKind::invoice && !number.isEmpty()) {
        data = data.withField(QStringLiteral("number"), nextInvoiceNumber(number));
    }
    return data;
}

} // namespace orvel
