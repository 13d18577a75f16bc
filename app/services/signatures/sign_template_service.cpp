/*
 * Keeps the templates in one folder: a JSON index lists them, and a subfolder named by each
 * template's id holds its copy of the PDF. A change reads the whole index, edits the list in
 * memory and writes the whole index back, so save, rename and remove all go through one queue, as
 * overlapping changes would overwrite each other's entries. Listing stays outside the queue and
 * puts up with an index it cannot read. The blocking file work is done by plain functions on
 * worker threads, which the coroutines await.
 */
#include "services/signatures/sign_template_service.h"

#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/mutation_queue.h"
#include "core/preference_store.h"
#include "services/io/copy_as_new_file.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/stat.h>

namespace orvel {

namespace {

// A format fault of the index (bad JSON, or no array at the top).
struct TemplatesIndexDamaged {
    QString message;
};

// What reading the index file gave: its array, nothing (no file), or a fault.
struct TemplatesIndexText {
    // False leaves the other three empty; once true, exactly one of them is set.
    bool exists = false;
    std::optional<QJsonArray> array;
    std::optional<QString> damage;
    std::optional<QString> readError;
};

// Faults come back as data because the caller treats them differently: a damaged file may be moved
// aside, while one that could not be read may be perfectly good and has to stay.
TemplatesIndexText readTemplatesIndex(QString path)
{
    TemplatesIndexText out;
    if (!QFile::exists(path)) {
        return out;
    }
    out.exists = true;
    QByteArray bytes;
    try {
        bytes = readJsonFile(path, SignTemplateService::maxIndexBytes);
    } catch (const InvalidInputError& error) {
        // Larger than any index the program writes: damaged like bad JSON.
        out.damage = error.message();
        return out;
    } catch (const FileSystemError& error) {
        out.readError = error.osMessage();
        return out;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        out.damage = error.errorString();
    } else if (!document.isArray()) {
        out.damage = QStringLiteral("templates index is not a list");
    } else {
        out.array = document.array();
    }
    return out;
}

// Moves a damaged index aside without replacing an earlier one: the first
// goes to "templates.json.damaged", later ones get ".1", ".2", ... after it.
void setDamagedIndexAside(QString path)
{
    QString target = path + QStringLiteral(".damaged");
    // With ".damaged" and ".damaged.1" both there, the loop stops at ".damaged.2".
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = path + QStringLiteral(".damaged.") + QString::number(n);
    }
    // QFile::rename does not overwrite, so a target that turned up after the loop makes this fail
    // instead of replacing an earlier damaged index.
    if (!QFile::rename(path, target)) {
        throw FileSystemError(FileSystemErrorKind::general, path, QStringLiteral("Cannot set the damaged index aside"));
    }
}

// Writes bytes over path through a staging file of its own, flushed and
// renamed in one step.
void writeTemplatesIndex(QString path, QByteArray bytes)
{
    QString error;
    if (!replaceFileAtomically(path, bytes, &error)) {
        throw FileSystemError(FileSystemErrorKind::general, path, error);
    }
}

// Makes folder as a new folder and copies source into it as name. A folder
// or link already at folder is never written into (nor removed); a folder
// made here goes again when the copy fails.
void copyTemplatePdf(QString source, QString folder, QString name)
{
    // Tested before the folder is made, so a source that is gone or is no plain file leaves no
    // empty folder behind.
    if (!QFileInfo(source).isFile()) {
        throw FileSystemError(QFileInfo::exists(source) ? FileSystemErrorKind::general : FileSystemErrorKind::pathNotFound,
                              source, QStringLiteral("Cannot read the file"));
    }
    // mkdir fails when anything already has that name, a link included, so getting past this line
    // proves that the folder was made here. Mode 0700 keeps it to the owner.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        throw FileSystemError(FileSystemErrorKind::general, folder,
                              QStringLiteral("Cannot create the folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString target = QDir(folder).filePath(name);
    // The clean-up may remove the whole folder only because mkdir has just made it.
    if (!copyAsNewFile(source, target)) {
        (void)removeTreeNow(folder); // best effort on an already failing save
        throw FileSystemError(FileSystemErrorKind::general, target, QStringLiteral("Cannot copy the file"));
    }
}

// Whether anything stands at path, a dangling link included.
bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    return info.exists() || info.isSymLink();
}

// The answers keep the order of files, because listAll matches them to its templates by index.
QList<bool> templatePdfsExist(QStringList files)
{
    QList<bool> found;
    for (const QString& file : files) {
        found.append(QFileInfo(file).isFile());
    }
    return found;
}

// For text that becomes one step of a path: "a.pdf" passes, while "a/b" and an empty text do not.
bool isSafeComponent(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'));
}

// The conversion comes first because the Z is plain text and holds only for UTC: 14:30 at two
// hours ahead of UTC is written as 12:30:00.000Z.
QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Wall-clock time, so a value can come again after the clock is set back; saveStep therefore looks
// for a free name instead of relying on it.
qint64 microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// pdfPath and pdfMissing are left out on purpose: tryParse builds the path from the current folder
// and listAll looks for the file, so neither can go stale in the index.
OrderedJson SignTemplate::toJson() const
{
    QList<OrderedJson> roleItems;
    for (const QString& role : roles) {
        roleItems.append(OrderedJson::string(role));
    }
    QList<OrderedJson> fieldItems;
    for (const SignField& field : fields) {
        fieldItems.append(field.toJson());
    }
    return OrderedJson::object({
        {QStringLiteral("id"), OrderedJson::string(id)},
        {QStringLiteral("name"), OrderedJson::string(name)},
        {QStringLiteral("fileName"), OrderedJson::string(fileName)},
        {QStringLiteral("roles"), OrderedJson::array(roleItems)},
        {QStringLiteral("ordered"), OrderedJson::boolean(ordered)},
        {QStringLiteral("fields"), OrderedJson::array(fieldItems)},
        {QStringLiteral("createdAt"), OrderedJson::string(isoUtc(createdAt))},
    });
}

// One bad role or field rejects the whole entry. Dropping only the bad role would shift the ones
// after it, and fields name their person by index into roles.
std::optional<SignTemplate> SignTemplate::tryParse(const QJsonValue& value, const QString& folder)
{
    try {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject json = value.toObject();
        const QJsonValue id = json.value(QStringLiteral("id"));
        const QJsonValue name = json.value(QStringLiteral("name"));
        const QJsonValue fileName = json.value(QStringLiteral("fileName"));
        const QJsonValue roles = json.value(QStringLiteral("roles"));
        const QJsonValue fields = json.value(QStringLiteral("fields"));
        // The id names the template's subfolder, which removeStep deletes whole. An id of "."
        // would mean the templates folder itself and ".." the one above it.
        if (!id.isString() || !isSafeComponent(id.toString()) || id.toString() == QLatin1String(".")
            || id.toString() == QLatin1String("..")) {
            return std::nullopt;
        }
        if (!name.isString() || !fileName.isString() || !isSafeComponent(fileName.toString())) {
            return std::nullopt;
        }
        // At least one role is required, but an empty list of fields is accepted.
        if (!roles.isArray() || roles.toArray().isEmpty() || !fields.isArray()) {
            return std::nullopt;
        }
        SignTemplate out;
        for (const QJsonValue role : roles.toArray()) {
            if (!role.isString()) {
                return std::nullopt;
            }
            out.roles.append(role.toString());
        }
        for (const QJsonValue field : fields.toArray()) {
            if (!field.isObject()) {
                return std::nullopt;
            }
            std::optional<SignField> read = SignField::fromJson(field.toObject());
            if (!read) {
                return std::nullopt;
            }
            out.fields.append(*read);
        }
        out.id = id.toString();
        out.name = name.toString();
        out.fileName = fileName.toString();
        // A missing key or a value of another type reads as not ordered; neither rejects the
        // entry.
        out.ordered = json.value(QStringLiteral("ordered")) == QJsonValue(true);
        const QJsonValue created = json.value(QStringLiteral("createdAt"));
        QDateTime time;
        if (created.isString()) {
            time = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
        }
        // A missing or unreadable date does not cost the user the template: it gets the start of
        // 1970, which puts it behind the recent ones in listAll.
        out.createdAt = time.isValid() ? time : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // Id "17" with file name "a.pdf" gives "17/a.pdf" under folder, the same layout saveStep
        // creates.
        out.pdfPath = QDir(QDir(folder).filePath(out.id)).filePath(out.fileName);
        return out;
    } catch (...) {
        // An exception counts as a bad entry too, so that it cannot stop readAll from reading the
        // others.
        return std::nullopt;
    }
}

SignTemplateService::SignTemplateService(StorageService* storage)
    : _storage(storage), _queue(std::make_unique<MutationQueue>())
{
}

SignTemplateService::~SignTemplateService() = default;

QCoro::Task<QString> SignTemplateService::folder()
{
    auto making = _storage->privateFolder(QString::fromLatin1(folderName));
    const QString path = co_await std::move(making);
    co_return path;
}

// forWrite tells whether the caller will write the index back. Without it a fault just gives an
// empty list and leaves the file alone; with it the old content must first be moved aside, or the
// call must fail.
QCoro::Task<QList<SignTemplate>> SignTemplateService::readAll(bool forWrite)
{
    auto finding = folder();
    const QString templates = co_await std::move(finding);
    const QString path = QDir(templates).filePath(QString::fromLatin1(indexName));
    auto reading = QtConcurrent::run(&readTemplatesIndex, path);
    const TemplatesIndexText text = co_await std::move(reading);
    // No index yet is normal in both modes: the first save creates it.
    if (!text.exists) {
        co_return QList<SignTemplate>{};
    }
    if (text.damage) {
        qDebug().noquote() << "Orvel templates not read: " + *text.damage;
        if (forWrite) {
            // Kept aside so that nothing the user had is lost with the fresh index.
            auto moving = QtConcurrent::run(&setDamagedIndexAside, path);
            co_await std::move(moving);
        }
        co_return QList<SignTemplate>{};
    }
    if (text.readError) {
        qDebug().noquote() << "Orvel templates not read: " + *text.readError;
        // Going on with an empty list would let the following writeAll replace an index that may
        // still be intact.
        if (forWrite) {
            throw FileSystemError(FileSystemErrorKind::general, path, *text.readError);
        }
        co_return QList<SignTemplate>{};
    }
    QList<SignTemplate> out;
    QSet<QString> seen;
    for (const QJsonValue item : *text.array) {
        std::optional<SignTemplate> read = SignTemplate::tryParse(item, templates);
        // The first entry with an id wins. Ids have to be unique because the subfolder, renaming
        // and removal all go by them.
        if (!read || seen.contains(read->id)) {
            continue;
        }
        seen.insert(read->id);
        out.append(std::move(*read));
    }
    co_return out;
}

QCoro::Task<void> SignTemplateService::writeAll(QList<SignTemplate> templates)
{
    auto finding = folder();
    const QString folderPath = co_await std::move(finding);
    QList<OrderedJson> items;
    for (const SignTemplate& templ : templates) {
        items.append(templ.toJson());
    }
    const QByteArray bytes = OrderedJson::array(items).serialize();
    // The limit is the one readTemplatesIndex reads with. Checking before the write leaves the
    // previous index in place when the list has grown too large.
    if (bytes.size() > maxIndexBytes) {
        // Written, it would be set aside as damaged at the next read.
        throw FileSystemError(FileSystemErrorKind::general, folderPath, QStringLiteral("Too many templates to keep"));
    }
    auto writing =
        QtConcurrent::run(&writeTemplatesIndex, QDir(folderPath).filePath(QString::fromLatin1(indexName)), bytes);
    co_await std::move(writing);
}

// Templates whose PDF is gone are marked, not dropped. An index that cannot be read gives an empty
// list instead of an exception.
QCoro::Task<QList<SignTemplate>> SignTemplateService::listAll()
{
    QList<SignTemplate> templates;
    try {
        auto reading = readAll(false);
        templates = co_await std::move(reading);
    } catch (const std::exception& error) {
        qDebug().noquote() << "Orvel templates not read: " + QString::fromUtf8(error.what());
        co_return QList<SignTemplate>{};
    }
    QStringList files;
    for (const SignTemplate& templ : templates) {
        files.append(templ.pdfPath);
    }
    auto checking = QtConcurrent::run(&templatePdfsExist, files);
    const QList<bool> found = co_await std::move(checking);
    for (int i = 0; i < templates.size(); ++i) {
        // value() gives false for an index past the end, so a template without an answer counts as
        // missing.
        templates[i].pdfMissing = !found.value(i);
    }
    // Newest first; templates with equal dates, such as those given the 1970 fallback, keep their
    // order in the index.
    std::stable_sort(templates.begin(), templates.end(),
                     [](const SignTemplate& a, const SignTemplate& b) { return a.createdAt > b.createdAt; });
    co_return templates;
}

// Filters the result only: the index entry stays, so the template shows again if its PDF comes
// back.
QCoro::Task<QList<SignTemplate>> SignTemplateService::list()
{
    auto listing = listAll();
    QList<SignTemplate> templates = co_await std::move(listing);
    templates.removeIf([](const SignTemplate& templ) { return templ.pdfMissing; });
    co_return templates;
}

QCoro::Task<SignTemplate> SignTemplateService::save(QList<SignField> fields, QString name, bool ordered, QString file,
                                                    QStringList roles)
{
    // The lambda keeps its own copies because the step may start after this call has returned. It
    // also holds this, so the service must outlive its queued steps.
    return _queue->run([this, fields, name, ordered, file, roles] { return saveStep(this, fields, name, ordered, file, roles); });
}

QCoro::Task<void> SignTemplateService::rename(SignTemplate templ, QString name)
{
    // Only the id is passed on: the step reads the entry afresh, so an outdated templ cannot
    // overwrite newer values.
    return _queue->run([this, templ, name] { return renameStep(this, templ.id, name); });
}

QCoro::Task<void> SignTemplateService::remove(SignTemplate templ)
{
    return _queue->run([this, templ] { return removeStep(this, templ.id); });
}

// Parameters are taken by value so that the coroutine owns them across its suspensions; references
// into the queued lambda could dangle.
QCoro::Task<SignTemplate> SignTemplateService::saveStep(SignTemplateService* self, QList<SignField> fields, QString name,
                                                        bool ordered, QString file, QStringList roles)
{
    auto finding = self->folder();
    const QString templates = co_await std::move(finding);
    // The id is also the folder name. If 1000 and 1001 are taken, the loop settles on 1002.
    qint64 stamp = microsecondsNow();
    // Two saves within one microsecond would share a folder.
    while (isTaken(QDir(templates).filePath(QString::number(stamp)))) {
        ++stamp;
    }
    SignTemplate made;
    made.id = QString::number(stamp);
    made.fileName = sanitizeFileName(QFileInfo(file).fileName());
    const QString own = QDir(templates).filePath(made.id);
    // Copied before the index is touched, so a failed copy leaves the index as it was.
    auto copying = QtConcurrent::run(&copyTemplatePdf, file, own, made.fileName);
    co_await std::move(copying);
    made.pdfPath = QDir(own).filePath(made.fileName);
    made.name = name.trimmed();
    if (made.name.isEmpty()) {
        // Only the last extension goes: "contract.v2.pdf" becomes "contract.v2".
        made.name = QFileInfo(made.fileName).completeBaseName();
    }
    for (int i = 0; i < roles.size(); ++i) {
        const QString role = roles.at(i).trimmed();
        // A blank role is numbered by its position, not skipped, so the fields' indexes still fit:
        // "Buyer" and a blank become "Buyer" and "2".
        made.roles.append(role.isEmpty() ? QString::number(i + 1) : role);
    }
    made.ordered = ordered;
    made.fields = fields;
    made.createdAt = QDateTime::currentDateTime();
    // C++ allows no co_await inside a catch block, so the exception is kept here and the clean-up
    // awaited after it.
    std::exception_ptr failure;
    try {
        auto reading = self->readAll(true);
        QList<SignTemplate> all = co_await std::move(reading);
        // Templates whose PDF went missing stay in the index (listed as
        // missing), so the user sees them rather than losing them here.
        all.append(made);
        auto writing = self->writeAll(all);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without its index entry the copied PDF would stay on disk unlisted, so its folder goes
    // before the caller gets the original error.
    if (failure) {
        auto removing = QtConcurrent::run(&removeTreeNow, own);
        co_await std::move(removing);
        std::rethrow_exception(failure);
    }
    SignTemplate result = made;
    co_return result;
}

QCoro::Task<void> SignTemplateService::renameStep(SignTemplateService* self, QString id, QString name)
{
    const QString trimmed = name.trimmed();
    // A blank name keeps the old one and writes nothing.
    if (trimmed.isEmpty()) {
        co_return;
    }
    auto reading = self->readAll(true);
    QList<SignTemplate> all = co_await std::move(reading);
    // An id that is no longer listed changes no entry, and the list is written back with the same
    // names.
    for (SignTemplate& entry : all) {
        if (entry.id == id) {
            entry.name = trimmed;
        }
    }
    auto writing = self->writeAll(all);
    co_await std::move(writing);
}

// The index is written before the folder is deleted. If the write fails, the template keeps its
// PDF; if the deletion fails, only an unlisted folder is left, not an entry without its file.
QCoro::Task<void> SignTemplateService::removeStep(SignTemplateService* self, QString id)
{
    auto reading = self->readAll(true);
    QList<SignTemplate> all = co_await std::move(reading);
    all.removeIf([&id](const SignTemplate& entry) { return entry.id == id; });
    auto writing = self->writeAll(all);
    co_await std::move(writing);
    auto finding = self->folder();
    const QString templates = co_await std::move(finding);
    // A link in the template's place goes as a link; nothing it leads to is touched.
    auto removing = QtConcurrent::run(&removeTreeNow, QDir(templates).filePath(id));
    co_await std::move(removing);
}

} // namespace orvel
