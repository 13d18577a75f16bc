/*
 * Stores each draft as a folder with a JSON document and an images folder, and hands the disk work
 * to plain functions run in workers. One reader, readDraftFile, classifies a document for loading,
 * listing and saving, so the three agree on what is damaged or newer. Saves and deletions of a
 * draft pass through its queue, while image copies run outside it. Two per-draft records, of image
 * sequence numbers and of copies in progress, bridge that gap: addImage fills them and the
 * clean-up at the end of a save consults them before deleting a file.
 */
#include "services/create/create_draft_store.h"

#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/run_on_worker.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>

namespace orvel {

namespace {

// What one draft.json holds, read in a worker.
struct DraftRead {
    // Damaged is the starting state, so an early return in readDraftFile needs to set only the
    // error text.
    CreateDraftState state = CreateDraftState::damaged;
    std::optional<CreateDocument> document;
    QString error; // why it is damaged, for the log
    QDateTime modified;
    bool missing = false;
};

// Turns read and syntax errors into a state and a message instead of letting them out, so one bad
// draft does not stop listDraftFolders from going on to the next. The document is set only
// together with the state ok.
DraftRead readDraftFile(const QString& path)
{
    DraftRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.missing = true;
        read.error = QStringLiteral("no ") + QLatin1String(CreateDraftStore::documentFile);
        return read;
    }
    // Taken before the content is examined, so a damaged or newer draft still has a date to be
    // sorted by.
    read.modified = info.lastModified();
    if (!info.isFile()) {
        read.error = QStringLiteral("not a file");
        return read;
    }
    QByteArray bytes;
    try {
        bytes = readJsonFile(path, CreateDraftStore::maxDocumentBytes);
    } catch (const OrvelError& error) {
        // Too large or unreadable: damaged, and kept as it is.
        read.error = error.message();
        return read;
    }
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back for a next call that never comes. The decoded text serves only this test,
    // as the parser gets the raw bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // decode() is lazy: converting runs it
    if (utf8.hasError()) {
        read.error = QStringLiteral("not UTF-8 text");
        return read;
    }
    OrderedJson json;
    try {
        json = OrderedJson::parse(bytes);
    } catch (const JsonSyntaxError& error) {
        read.error = error.message();
        return read;
    }
    // Tested before tryFromJson, which refuses every version but 1 and would make a later one look
    // damaged. With "v" as the integer 2 the state is newer; with "v" as 0, as a string or absent,
    // the draft falls through and ends as damaged.
    const OrderedJson* v = json.isObject() ? json.find(QStringLiteral("v")) : nullptr;
    if (v && v->isInteger() && v->toInteger() > CreateDocument::version) {
        read.state = CreateDraftState::newer;
        read.error = QStringLiteral("version ") + QString::number(v->toInteger());
        return read;
    }
    read.document = CreateDocument::tryFromJson(json);
    if (!read.document) {
        read.error = QStringLiteral("not a version-1 document");
        return read;
    }
    read.state = CreateDraftState::ok;
    return read;
}

QString joinPath(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

QList<CreateDraftInfo> listDraftFolders(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, folder, QStringLiteral("No drafts folder"));
    }
    QList<CreateDraftInfo> drafts;
    // Links are left out, so a link to a folder elsewhere is not listed as a draft. Hidden folders
    // are included and then have to pass the id test like the others.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden)) {
        const QString id = entry.fileName();
        if (!CreateDraftStore::isValidId(id)) {
            continue;
        }
        const DraftRead read = readDraftFile(joinPath(entry.absoluteFilePath(), QLatin1String(CreateDraftStore::documentFile)));
        if (read.missing) {
            // The folder of an editor that has copied photos but not saved yet.
            qDebug().noquote() << "draft" << id << "unreadable:" << read.error;
            continue;
        }
        CreateDraftInfo info;
        info.id = id;
        info.state = read.state;
        // The folder's own time stands in when the document's time could not be read, so the sort
        // below has a date to compare.
        info.modified = read.modified.isValid() ? read.modified : entry.lastModified();
        if (read.document) {
            info.name = read.document->name;
            info.blockCount = int(read.document->blocks.size());
        } else {
            qDebug().noquote() << "draft" << id << "unreadable:" << read.error;
        }
        drafts.append(info);
    }
    // Newest first; drafts with equal times keep the order in which the directory listing gave
    // them.
    std::stable_sort(drafts.begin(), drafts.end(),
                     [](const CreateDraftInfo& a, const CreateDraftInfo& b) { return a.modified > b.modified; });
    return drafts;
}

// A missing folder gives an empty list, not an error: a draft that never had a photo has no images
// folder, and its save must still succeed. Subfolders are not returned, so the clean-up leaves
// them alone.
QStringList listPlainFiles(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    if (!dir.exists()) {
        return names;
    }
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        names.append(entry.fileName());
    }
    return names;
}

void copyImage(const QString& source, const QString& folder, const QString& target)
{
    if (!QDir().mkpath(folder)) {
        throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot create the folder"));
    }
    QFile file(source);
    if (!file.exists()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, source, QStringLiteral("No such file"));
    }
    // QFile::copy does not overwrite: it fails when the target exists, so an image already stored
    // under that name stays intact.
    if (!file.copy(target)) {
        throw FileSystemError(FileSystemErrorKind::general, target, file.errorString());
    }
}

QByteArray encodeDocument(const CreateDocument& document) { return document.toJson().serialize(); }

// A folder that is already gone counts as removed, so deleting the same draft twice succeeds.
void removeDraftFolder(const QString& folder)
{
    if (QFileInfo::exists(folder) && !removeTreeNow(folder)) {
        throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot delete the draft"));
    }
}

// Only the name is chosen here; the bytes are copied unchanged. "Photo.PNG" gives ".png", while
// "scan.tiff" or a name without a suffix gives ".jpg".
QString imageExtension(const QString& file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    static const QStringList known{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    return QLatin1Char('.') + (known.contains(suffix) ? suffix : QStringLiteral("jpg"));
}

} // namespace

QString toString(CreateDraftState state)
{
    switch (state) {
    case CreateDraftState::ok: return QStringLiteral("ok");
    case CreateDraftState::damaged: return QStringLiteral("damaged");
    case CreateDraftState::newer: return QStringLiteral("newer");
    }
    return QStringLiteral("damaged");
}

CreateDraftStore::CreateDraftStore(StorageService* storage) : _storage(storage) {}

CreateDraftStore::~CreateDraftStore() = default;

bool CreateDraftStore::isValidId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

void CreateDraftStore::checkId(const QString& id)
{
    if (!isValidId(id)) {
        throw InvalidInputError(QStringLiteral("Not a draft id: ") + id);
    }
}

QString CreateDraftStore::uniqueStamp()
{
    // Strictly increasing, so two ids or image names asked for in the same
    // microsecond still differ.
    const qint64 now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Also holds when the system clock steps back: with a last stamp of 1000 and a clock reading
    // of 990, the result is 1001.
    _lastStamp = std::max(now, _lastStamp + 1);
    return QString::number(_lastStamp, 36);
}

QString CreateDraftStore::newId() { return QLatin1Char('d') + uniqueStamp(); }

// Builds the path without waiting, which lets imageFile answer directly instead of as a task.
// Throws InvalidInputError for a bad id.
QString CreateDraftStore::draftFolderNow(const QString& id) const
{
    checkId(id);
    return joinPath(joinPath(_storage->privateRoot(), QLatin1String(folderName)), id);
}

QCoro::Task<QString> CreateDraftStore::draftsFolder()
{
    // The path is kept only once the request has succeeded, so a failure leaves it empty and the
    // next call asks again.
    if (_folder.isEmpty()) {
        auto made = _storage->privateFolder(QLatin1String(folderName));
        _folder = co_await made;
    }
    co_return _folder;
}

// Creates the queue on first use and keeps it, so later saves and deletions of the draft line up
// behind earlier ones. The reference is to the shared object, not to the hash slot, and so
// survives the hash growing.
MutationQueue& CreateDraftStore::queueOf(const QString& id)
{
    auto& queue = _queues[id];
    if (!queue) {
        queue = std::make_shared<MutationQueue>();
    }
    return *queue;
}

// A bad id throws, through draftFolderNow, whereas a bad name gives none. "a/b.png" is refused
// because its file name part, "b.png", differs from the whole; the backslash has its own test
// because only some platforms treat it as a separator.
std::optional<QString> CreateDraftStore::imageFile(const QString& id, const QString& name) const
{
    const QString folder = draftFolderNow(id);
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")) ||
        QFileInfo(name).fileName() != name || name.contains(QLatin1Char('\\'))) {
        return std::nullopt;
    }
    return joinPath(joinPath(folder, QLatin1String(imagesFolder)), name);
}

QCoro::Task<QString> CreateDraftStore::addImage(QString id, QString file)
{
    checkId(id);
    auto root = draftsFolder();
    const QString drafts = co_await root;
    const QString folder = joinPath(joinPath(drafts, id), QLatin1String(imagesFolder));
    const QString name = QLatin1Char('p') + uniqueStamp() + imageExtension(file);
    // Both records are made before the first wait on the copy, so a save that lists the folder
    // while the file is appearing already knows the name.
    _added[id].insert(name, ++_imageSequence);
    _copying[id].insert(name);
    try {
        auto copied = runOnWorker(nullptr, copyImage, file, folder, joinPath(folder, name));
        co_await copied;
    } catch (...) {
        // Without this a failed copy would count as running for as long as the store lives, and no
        // later save could clear away a file left under that name.
        _copying[id].remove(name);
        throw;
    }
    _copying[id].remove(name);
    co_return name;
}

QCoro::Task<void> CreateDraftStore::save(QString id, CreateDocument document, std::function<QSet<QString>()> inUseNow)
{
    checkId(id);
    // Images whose copy begins from here on are newer than this save.
    const quint64 startedAt = _imageSequence;
    // The sequence mark was taken before queueing, so a save that waits behind another still
    // treats images added during the wait as newer than itself.
    auto queued = queueOf(id).run([this, id, document, inUseNow, startedAt]() {
        return saveNow(id, document, inUseNow, startedAt);
    });
    co_await queued;
}

// The order matters: the existing draft is checked first, then the new document is encoded and
// measured, then written, and images are deleted last. A failure before or during the write
// therefore leaves the images that the previous document refers to.
QCoro::Task<void> CreateDraftStore::saveNow(QString id, CreateDocument document, std::function<QSet<QString>()> inUseNow,
                                            quint64 startedAt)
{
    auto root = draftsFolder();
    const QString drafts = co_await root;
    const QString folder = joinPath(drafts, id);
    const QString target = joinPath(folder, QLatin1String(documentFile));
    auto existing = runOnWorker(nullptr, readDraftFile, target);
    const DraftRead before = co_await existing;
    // A missing document is the normal first save and passes; a damaged or newer one stops the
    // save before anything is written.
    if (!before.missing && before.state != CreateDraftState::ok) {
        throw InvalidInputError(QStringLiteral("Draft ") + id + QStringLiteral(" is ") + toString(before.state) +
                                QStringLiteral(" (") + before.error + QStringLiteral("); it is kept as it is"));
    }
    if (!QDir().mkpath(folder)) {
        throw FileSystemError(FileSystemErrorKind::general, folder, QStringLiteral("Cannot create the folder"));
    }
    auto encoded = runOnWorker(nullptr, encodeDocument, document);
    QByteArray bytes = co_await encoded;
    if (bytes.size() > maxDocumentBytes) {
        // Written, it would read back as damaged; the saved draft stays.
        throw InvalidInputError(QStringLiteral("Draft ") + id + QStringLiteral(" would be larger than ") +
                                QString::number(maxDocumentBytes) + QStringLiteral(" bytes; it is not saved"));
    }
    auto written = writeBytesAtomic(target, std::move(bytes));
    co_await written;

    const QString images = joinPath(folder, QLatin1String(imagesFolder));
    auto listed = runOnWorker(nullptr, listPlainFiles, images);
    const QStringList files = co_await listed;
    // Asked only now, after the last wait: the caller's document as it stands.
    QSet<QString> keep = document.imageNames();
    if (inUseNow) {
        keep.unite(inUseNow());
    }
    // Copies, because each deletion below waits, and addImage may change the hashes meanwhile.
    const QHash<QString, quint64> added = _added.value(id);
    const QSet<QString> copying = _copying.value(id);
    for (const QString& name : files) {
        // With startedAt at 4, an image numbered 5 stays even if neither document names it, since
        // the editor may not have placed it yet. One numbered 3, or one from an earlier run, which
        // has no number and counts as 0, goes unless it is in use or still being copied.
        if (keep.contains(name) || copying.contains(name) || added.value(name, 0) > startedAt) {
            continue;
        }
        auto deleted = deleteQuietly(joinPath(images, name));
        co_await deleted;
    }
}

// Answers none for a bad id and for a drafts folder that cannot be had, where save and remove
// throw. It does not join the draft's queue; since the document is replaced atomically, a load
// during a save reads the old or the new one whole.
QCoro::Task<std::optional<CreateDocument>> CreateDraftStore::load(QString id)
{
    if (!isValidId(id)) {
        qDebug().noquote() << "draft" << id << "not loaded:" << QStringLiteral("Not a draft id: ") + id;
        co_return std::nullopt;
    }
    QString folder;
    try {
        auto root = draftsFolder();
        const QString drafts = co_await root;
        folder = joinPath(drafts, id);
    } catch (const OrvelError& error) {
        qDebug().noquote() << "draft" << id << "not loaded:" << error.message();
        co_return std::nullopt;
    }
    auto reading = runOnWorker(nullptr, readDraftFile, joinPath(folder, QLatin1String(documentFile)));
    const DraftRead read = co_await reading;
    if (read.document) {
        co_return read.document;
    }
    qDebug().noquote() << "draft" << id << "not loaded:" << read.error;
    co_return std::nullopt;
}

QCoro::Task<QList<CreateDraftInfo>> CreateDraftStore::list()
{
    auto root = draftsFolder();
    const QString folder = co_await root;
    auto listing = runOnWorker(nullptr, listDraftFolders, folder);
    auto result = co_await listing;
    co_return result;
}

// Shares the queue with save, so it waits for saves asked for earlier. The state of the document
// is not looked at, which makes this the way to get rid of a draft that save refuses to overwrite.
QCoro::Task<void> CreateDraftStore::remove(QString id)
{
    checkId(id);
    auto queued = queueOf(id).run([this, id]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and takes the store and id as parameters, because
        // parameters are copied into the coroutine's frame while captures stay in the lambda
        // object, which may be gone when the coroutine resumes.
        return [](CreateDraftStore* store, QString draft) -> QCoro::Task<void> {
            auto root = store->draftsFolder();
            const QString drafts = co_await root;
            const QString folder = joinPath(drafts, draft);
            auto removed = runOnWorker(nullptr, removeDraftFolder, folder);
            co_await removed;
        }(this, id);
    });
    co_await queued;
}

} // namespace orvel
