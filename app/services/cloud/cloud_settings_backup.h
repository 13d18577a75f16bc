#pragma once
// The settings backup under "Orvel/Backup" of the connected store: the
// signature vault's images, every file of the signing-template store (its
// index and each template's folder with its PDF) and a fixed list of
// preferences, described by "backup.json". Restore only fills in what is
// missing here; it never replaces a signature, template file or preference
// that exists. A signature comes back under the image name the vault makes
// for it ("<type>_<id>.png"), whatever name its record gives, and only where
// no file stands. Holds no state of its own; CloudBackupService runs one upload
// at a time. Main thread only; failures are thrown.
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class CloudProvider;
class PreferenceStore;
class SignatureVaultService;
class StorageService;

class CloudSettingsBackup {
public:
    static const QStringList backedUpPreferences;
    static constexpr const char* remoteFolder = "Orvel/Backup";
    static constexpr const char* templatesFolder = "Templates";
    static constexpr const char* templatesIndex = "templates.json";
    // A downloaded "backup.json" above this size is refused as damaged: the
    // preferences it carries are a part of a file capped at 8 MB.
    static constexpr qint64 maxSettingsBytes = 16ll * 1024 * 1024;

    CloudSettingsBackup(StorageService* storage, SignatureVaultService* signatures, PreferenceStore* preferences)
        : _storage(storage), _signatures(signatures), _preferences(preferences)
    {
    }

    // Signatures plus template files uploaded.
    static QCoro::Task<int> upload(CloudSettingsBackup* self, CloudProvider* provider);
    // Signatures, template files and preference entries restored; 0 without
    // a settings document or with one that is not a JSON object.
    static QCoro::Task<int> restore(CloudSettingsBackup* self, CloudProvider* provider);

    // Whether a "templateFiles" element names a file this store may hold: a
    // bare name, or one template folder and a bare name ("id/form.pdf").
    static bool isTemplateFileName(const QString& relative);
    // The files of the template folder to back up, relative to it and in
    // listing order: plain files, then the plain files of each template's
    // folder; never "*.tmp" (writes in progress) or "*.damaged" files.
    static QStringList templateFiles(const QString& folder);

private:
    // The remote file at remotePath downloaded into folder as "restore_" +
    // its base name, when it exists and arrives whole.
    static QCoro::Task<std::optional<QString>> download(CloudProvider* provider, QString remotePath, QString folder);

    StorageService* _storage;
    SignatureVaultService* _signatures;
    PreferenceStore* _preferences;
};

} // namespace orvel
