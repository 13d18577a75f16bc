/*
 * Copies signature images, template files and chosen preferences to a store through a
 * CloudProvider, and fills local gaps from that copy later. Upload sends the files first and the
 * JSON document naming them last, so a run that throws partway through the files leaves the
 * store's earlier document in place. Restore reads that document first, then handles signatures,
 * template files and preferences in that order, checking names from it before they become local
 * paths. Both are static coroutines working through a pointer to the object, which must outlive
 * them.
 */
#include "services/cloud/cloud_settings_backup.h"

#include "core/app_exception.h"
#include "core/file_system_error.h"
#include "core/invalid_input_error.h"
#include "core/json_file.h"
#include "core/preference_store.h"
#include "core/scope_exit.h"
#include "services/cloud/cloud_provider.h"
#include "services/library/storage_service.h"
#include "services/signatures/signature_vault_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvel {

// Serves both directions: upload reads just these keys, and restore skips any key not listed, so a
// document cannot set other preferences. Dropping a key here also stops it coming back from
// backups made earlier.
const QStringList CloudSettingsBackup::backedUpPreferences{
    QStringLiteral("orvel_locale"),         QStringLiteral("orvel_theme_mode"),
    QStringLiteral("my_templates_v1"),      QStringLiteral("onboarding_goals_v1"),
    QStringLiteral("usage_counts_enabled"), QStringLiteral("documents_show_hidden_v1"),
    QStringLiteral("tool_usage_v1"),
};

namespace {

// Keeps a name taken from the document inside the folder it is joined to: "", "..", "a/b" and
// "a\b" all fail. The backslash is refused on every platform, and the last comparison refuses a
// name that the local path rules would still split.
bool isBareSettingsName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && QFileInfo(name).fileName() == name;
}

// Compares case-sensitive endings only, so "templates.json.tmp" is left out while "tmp.json"
// stays. Listing and restoring share this test, which keeps both sides agreed on what belongs in a
// backup.
bool isBackedUpTemplateFile(const QString& name)
{
    return !name.endsWith(QLatin1String(".damaged")) && !name.endsWith(QLatin1String(".tmp"))
        && !name.endsWith(QLatin1String(".part"));
}

// The preference's value in the typed form of the backup, when its type is one the backup carries.
std::optional<QJsonObject> typedPreference(const PreferenceStore& store, const QString& key)
{
    // The letter keeps what JSON loses: it has one number type, so {"t":"i","v":3} and
    // {"t":"d","v":3} differ only by the letter.
    auto typed = [](const char* letter, QJsonValue value) {
        return QJsonObject{{QStringLiteral("t"), QString::fromLatin1(letter)}, {QStringLiteral("v"), value}};
    };
    // The first getter that yields a value decides the letter, so the order of these probes
    // matters for a value that more than one would accept.
    if (auto b = store.getBool(key)) {
        return typed("b", *b);
    }
    if (auto i = store.getInt(key)) {
        return typed("i", *i);
    }
    if (auto d = store.getDouble(key)) {
        return typed("d", *d);
    }
    if (auto s = store.getString(key)) {
        return typed("s", *s);
    }
    if (auto l = store.getStringList(key)) {
        return typed("l", QJsonArray::fromStringList(*l));
    }
    // Unset, or of a type with no letter: the caller leaves the key out of the document, and a
    // later restore does not touch it.
    return std::nullopt;
}

// Writes only when the letter and the JSON type agree; any other pair falls through without a
// write or an error. The key and the object are taken by value so the coroutine owns them while it
// is suspended.
QCoro::Task<void> setTypedPreference(PreferenceStore* store, QString key, QJsonObject typed)
{
    const QString t = typed.value(QStringLiteral("t")).toString();
    const QJsonValue v = typed.value(QStringLiteral("v"));
    if (t == QLatin1String("b") && v.isBool()) {
        auto setting = store->setBool(key, v.toBool());
        co_await setting;
    } else if (t == QLatin1String("i") && v.isDouble() && std::abs(v.toDouble()) < 9.2e18 &&
               v.toDouble() == double(qint64(v.toDouble()))) {
        // Whole numbers only: 3.0 survives the cast to qint64 and back, 2.5 comes back as 2 and is
        // refused. The 9.2e18 bound is tested before the cast because converting a double outside
        // the qint64 range is undefined.
        auto setting = store->setInt(key, qint64(v.toDouble()));
        co_await setting;
    } else if (t == QLatin1String("d") && v.isDouble()) {
        // A whole number is accepted here too, since 3.0 may be written as 3 in JSON; the letter
        // alone makes it a double.
        auto setting = store->setDouble(key, v.toDouble());
        co_await setting;
    } else if (t == QLatin1String("s") && v.isString()) {
        auto setting = store->setString(key, v.toString());
        co_await setting;
    } else if (t == QLatin1String("l") && v.isArray()) {
        QStringList texts;
        // Items that are not strings are dropped and the rest kept in order: ["a", 1, "b"] is
        // stored as "a", "b".
        for (const QJsonValue& item : v.toArray()) {
            if (item.isString()) {
                texts << item.toString();
            }
        }
        auto setting = store->setStringList(key, texts);
        co_await setting;
    }
}

// Through a staging file of its own renamed over path: never through a link
// planted at path, never a half-written file.
void writeSettingsFile(const QString& path, const QByteArray& bytes)
{
    QString problem;
    if (!replaceFileAtomically(path, bytes, &problem)) {
        throw FileSystemError(FileSystemErrorKind::general, path, problem);
    }
}

// The vault names each image after its item's type and id; ids are decimal
// numbers. A record with another kind of id gets no image name.
std::optional<QString> vaultImageName(const SignatureAsset& asset)
{
    // The id may come from a downloaded document, so only 1 to 20 ASCII digits pass and no
    // separator or dot can reach the file name through it. QChar::isDigit would also admit the
    // digits of other scripts.
    if (asset.id.isEmpty() || asset.id.size() > 20
        || !std::all_of(asset.id.cbegin(), asset.id.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    return toString(asset.type) + QLatin1Char('_') + asset.id + QStringLiteral(".png");
}

// QFileInfo::exists follows links and says false for one whose target is gone, so the link itself
// is asked about as well. Without that, a dangling link would look like a free name.
bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// Splits on "/" and checks each part: "templates.json" and "12/form.pdf" pass, "a/b/c" has too
// many parts, and "/x" or "12/" fail on their empty part. The ending is tested on the last part
// alone, so it does not restrict folder names.
bool CloudSettingsBackup::isTemplateFileName(const QString& relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.size() > 2) {
        return false;
    }
    for (const QString& part : parts) {
        if (!isBareSettingsName(part)) {
            return false;
        }
    }
    return isBackedUpTemplateFile(parts.last());
}

// Yields names such as "templates.json" and then "12/form.pdf", always with "/" and sorted by name
// within each folder. Links are left out, so the backup does not follow one out of the template
// folder, and deeper folders are not entered.
QStringList CloudSettingsBackup::templateFiles(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (isBackedUpTemplateFile(info.fileName())) {
            files << info.fileName();
        }
    }
    // Each template keeps its PDF in a folder named by its id: the index
    // alone would come back pointing at nothing.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        for (const QFileInfo& info : QDir(sub.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
            const QString relative = sub.fileName() + QLatin1Char('/') + info.fileName();
            // The full name check rather than the ending alone: a backslash is legal in file names
            // on some systems, but restore would refuse such a name, so it is not uploaded either.
            if (isTemplateFileName(relative)) {
                files << relative;
            }
        }
    }
    return files;
}

// Awaits each transfer before starting the next, so the first failure thrown ends the run there.
// The count covers images and template files, not preferences or the document itself.
QCoro::Task<int> CloudSettingsBackup::upload(CloudSettingsBackup* self, CloudProvider* provider)
{
    int count = 0;
    const QString root = QString::fromLatin1(remoteFolder);
    {
        auto ensuring = provider->ensureFolder(root + QStringLiteral("/Signatures"));
        co_await ensuring;
    }
    {
        auto ensuring = provider->ensureFolder(root + QStringLiteral("/Templates"));
        co_await ensuring;
    }
    QJsonArray signatures;
    // Without a vault the array stays empty but is still written, and a restore from that document
    // simply finds no signatures.
    if (self->_signatures) {
        auto listing = self->_signatures->list();
        const QList<SignatureAsset> assets = co_await listing;
        for (const SignatureAsset& asset : assets) {
            const QString name = QFileInfo(asset.filePath).fileName();
            auto uploading = provider->upload(asset.filePath, root + QStringLiteral("/Signatures/") + name);
            co_await uploading;
            QJsonObject map = asset.toMap();
            // Replaces this machine's full path with the bare file name, which is also the name
            // under "Signatures" in the store. Restore uses it to find the image.
            map.insert(QStringLiteral("filePath"), name);
            signatures.append(map);
            ++count;
        }
    }
    JobTask<QString> folderTask = self->_storage->privateFolder(QString::fromLatin1(templatesFolder));
    const QString templates = co_await std::move(folderTask);
    QJsonArray templateNames;
    for (const QString& relative : templateFiles(templates)) {
        // For "12/form.pdf" the section is "12", and that remote folder must exist before the file
        // goes up. Files sharing a folder ask for it again each time.
        if (relative.contains(QLatin1Char('/'))) {
            auto ensuring = provider->ensureFolder(root + QStringLiteral("/Templates/") + relative.section(QLatin1Char('/'), 0, 0));
            co_await ensuring;
        }
        auto uploading = provider->upload(QDir(templates).filePath(relative), root + QStringLiteral("/Templates/") + relative);
        co_await uploading;
        templateNames.append(relative);
        ++count;
    }
    QJsonObject prefs;
    if (self->_preferences) {
        for (const QString& key : backedUpPreferences) {
            if (auto typed = typedPreference(*self->_preferences, key)) {
                prefs.insert(key, *typed);
            }
        }
    }
    // Keys in the documented order: QJsonObject would sort them.
    const QByteArray document = "{\"v\":1,\"savedAt\":"
        + QJsonDocument(QJsonArray{QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
        + ",\"prefs\":" + QJsonDocument(prefs).toJson(QJsonDocument::Compact)
        + ",\"signatures\":" + QJsonDocument(signatures).toJson(QJsonDocument::Compact)
        + ",\"templateFiles\":" + QJsonDocument(templateNames).toJson(QJsonDocument::Compact) + "}";
    JobTask<QString> cloudTask = self->_storage->privateFolder(QStringLiteral("cloud"));
    const QString cloud = co_await std::move(cloudTask);
    // The provider uploads from a path, so the document is written to disk first. The local copy
    // stays afterwards and is replaced by the next backup.
    const QString local = QDir(cloud).filePath(QStringLiteral("backup.json"));
    writeSettingsFile(local, document);
    auto uploading = provider->upload(local, root + QStringLiteral("/backup.json"));
    co_await uploading;
    co_return count;
}

// An empty result means absent or incomplete, and callers skip that item; exceptions from the
// provider pass through. The target keeps only the last part of the path, so
// "Templates/12/form.pdf" and "Templates/13/form.pdf" both land in "restore_form.pdf". Callers
// must therefore finish with one file and remove it before fetching the next.
QCoro::Task<std::optional<QString>> CloudSettingsBackup::download(CloudProvider* provider, QString remotePath, QString folder)
{
    auto finding = provider->findByPath(remotePath);
    const std::optional<CloudFileInfo> item = co_await finding;
    if (!item) {
        co_return std::nullopt;
    }
    const QString target = QDir(folder).filePath(QStringLiteral("restore_") + remotePath.section(QLatin1Char('/'), -1));
    auto downloading = provider->download(item->id, target);
    co_await downloading;
    // A length other than the listed one means the file did not arrive whole; it is deleted and
    // reported like a missing one.
    if (QFileInfo(target).size() != item->size) {
        QFile::remove(target);
        co_return std::nullopt;
    }
    co_return target;
}

// Each stage skips what is already here, so a run that failed partway can be repeated and picks up
// what is left. An item that is malformed or missing in the store is passed over, while a failed
// request ends the whole restore.
QCoro::Task<int> CloudSettingsBackup::restore(CloudSettingsBackup* self, CloudProvider* provider)
{
    const QString root = QString::fromLatin1(remoteFolder);
    auto finding = provider->findByPath(root + QStringLiteral("/backup.json"));
    const std::optional<CloudFileInfo> item = co_await finding;
    if (!item) {
        co_return 0;
    }
    if (item->size > maxSettingsBytes) {
        // Not fetched at all: the read below would refuse it anyway.
        qWarning().noquote() << "cloud settings refused: the store lists" << item->size << "bytes";
        co_return 0;
    }
    JobTask<QString> cloudTask = self->_storage->privateFolder(QStringLiteral("cloud"));
    const QString cloud = co_await std::move(cloudTask);
    const QString local = QDir(cloud).filePath(QStringLiteral("restore_backup.json"));
    QByteArray text;
    {
        // Set before the download starts, so a partial file is removed as well when the transfer
        // throws.
        auto removeLocal = onScopeExit([local] { QFile::remove(local); });
        auto downloading = provider->download(item->id, local);
        co_await downloading;
        try {
            // The size checked earlier was only what the store listed; the limit is applied again
            // here to the bytes that really arrived.
            text = readJsonFile(local, maxSettingsBytes);
        } catch (const InvalidInputError& tooLarge) {
            // As damaged: nothing restored.
            qWarning().noquote() << "cloud settings refused:" << QString::fromUtf8(tooLarge.what());
            co_return 0;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Broken JSON gives a null document, which is not an object either, so this one test covers
    // both cases.
    if (!document.isObject()) {
        co_return 0;
    }
    const QJsonObject settings = document.object();
    int count = 0;

    // A section that is missing or has the wrong type is skipped by itself; the sections after it
    // are still restored.
    if (const QJsonValue list = settings.value(QStringLiteral("signatures")); list.isArray() && self->_signatures) {
        JobTask<QString> vaultTask
            = self->_storage->privateFolder(QString::fromLatin1(SignatureVaultService::folderName));
        const QString vault = co_await std::move(vaultTask);
        auto listing = self->_signatures->list();
        const QList<SignatureAsset> present = co_await listing;
        QSet<QString> ids;
        for (const SignatureAsset& asset : present) {
            ids.insert(asset.id);
        }
        for (const QJsonValue& element : list.toArray()) {
            if (!element.isObject()) {
                continue;
            }
            SignatureAsset asset = SignatureAsset::fromMap(element.toObject());
            if (ids.contains(asset.id)) {
                continue;
            }
            // The record's name says where the image is in the store; here
            // it goes under the name the vault makes, and never over a file
            // that is there already (another item's image, one whose record
            // cannot be read): a restored item's image is its own, so
            // deleting the item never deletes another's.
            const QString name = QFileInfo(asset.filePath).fileName();
            const std::optional<QString> own = vaultImageName(asset);
            // Tested before the download so that a record which cannot be restored costs no
            // transfer.
            if (!isBareSettingsName(name) || !own || isTaken(QDir(vault).filePath(*own))) {
                continue;
            }
            auto fetching = download(provider, root + QStringLiteral("/Signatures/") + name, cloud);
            // Without its image the record is not restored at all, so no signature comes back
            // pointing at nothing.
            const std::optional<QString> file = co_await fetching;
            if (!file) {
                continue;
            }
            // Runs on each way out of this iteration, including the continue just below and a
            // throw from the vault, which frees the shared "restore_" name for the next item.
            auto removeFile = onScopeExit([file] { QFile::remove(*file); });
            // Asked again because the coroutine was suspended during the download, and other code
            // may have created the file meanwhile.
            if (isTaken(QDir(vault).filePath(*own))) {
                continue;
            }
            auto restoring = self->_signatures->restoreAsset(asset.copyWith(std::nullopt, *own), *file);
            co_await restoring;
            // A second record with the same id later in the document is then skipped like one that
            // was here from the start.
            ids.insert(asset.id);
            ++count;
        }
    }

    if (const QJsonValue list = settings.value(QStringLiteral("templateFiles")); list.isArray()) {
        JobTask<QString> folderTask = self->_storage->privateFolder(QString::fromLatin1(templatesFolder));
        const QString templates = co_await std::move(folderTask);
        QStringList names;
        for (const QJsonValue& element : list.toArray()) {
            // Elements such as 5, "../x" or "a/b/c" are dropped here, before any name is joined to
            // the local folder.
            if (element.isString() && isTemplateFileName(element.toString())) {
                names << element.toString();
            }
        }
        // The template folders first: the index comes back only when every
        // file it lists beside it is here, so no template points at a
        // missing PDF.
        std::stable_partition(names.begin(), names.end(), [](const QString& n) { return n.contains(QLatin1Char('/')); });
        // Example: "templates.json", "12/form.pdf" is reordered to put the PDF first. If the PDF
        // cannot be fetched, the flag turns false and "templates.json" is held back, as is every
        // other bare name, until a later restore gets them all.
        bool everyFolderFile = true;
        for (const QString& relative : names) {
            const bool inFolder = relative.contains(QLatin1Char('/'));
            const QString target = QDir(templates).filePath(relative);
            // A file that is already here counts as present: it is kept as it is and does not
            // lower the flag.
            if (QFileInfo::exists(target)) {
                continue;
            }
            if (!inFolder && !everyFolderFile) {
                continue;
            }
            auto fetching = download(provider, root + QStringLiteral("/Templates/") + relative, cloud);
            const std::optional<QString> file = co_await fetching;
            if (!file) {
                // Only a file inside a folder can lower the flag, and once false it stays false; a
                // bare file that fails leaves it unchanged.
                everyFolderFile = everyFolderFile && !inFolder;
                continue;
            }
            auto removeFile = onScopeExit([file] { QFile::remove(*file); });
            // QFile::copy does not create folders, so the template's own folder has to exist
            // first.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // QFile::copy refuses to overwrite, so a target that appeared during the download is
            // kept; the copy then fails and the throw ends the restore before the preferences.
            if (!QFile::copy(*file, target)) {
                throw FileSystemError(FileSystemErrorKind::general, target, QStringLiteral("not copied"));
            }
            ++count;
        }
    }

    if (const QJsonValue prefs = settings.value(QStringLiteral("prefs")); prefs.isObject() && self->_preferences) {
        const QJsonObject object = prefs.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A preference that is set here wins over the backup, whatever its value; only listed
            // keys that are unset go on to be written.
            if (!backedUpPreferences.contains(it.key()) || self->_preferences->contains(it.key()) || !it.value().isObject()) {
                continue;
            }
            try {
                auto setting = setTypedPreference(self->_preferences, it.key(), it.value().toObject());
                co_await setting;
            } catch (const AppException& full) {
                // One value the preference file cannot hold leaves the rest
                // of the restore (which runs by itself on every connect) to go on.
                if (full.code() != AppErrorCode::preferencesFull) {
                    throw;
                }
                qWarning().noquote() << "cloud settings: not restored, the preference file is full:" << it.key();
                continue;
            }
            ++count;
        }
    }
    co_return count;
}

} // namespace orvel
