/*
 * Turns the batches of paths a plugin hands over into calls of two handlers, and answers what can
 * be done with such files afterwards. start finds the plugin in the registry and points its
 * receiver at deliver, which checks the paths and calls the handlers. shareInSuggestionsFor goes
 * by file names alone, and saveToLibrary copies through the storage service; neither needs start
 * to have run.
 */
#include "services/platform/incoming_share_service.h"

#include "core/document_type.h"
#include "core/plugin_registry.h"
#include "services/library/storage_service.h"
#include "services/platform/picker_service.h"
#include "services/plugins/incoming_files_plugin.h"

#include <QFileInfo>

namespace orvel {

IncomingShareService::IncomingShareService(StorageService* storage, PluginRegistry* plugins)
    : _storage(storage), _plugins(plugins)
{
}

IncomingShareService::~IncomingShareService()
{
    // The plugin may have gone first (its window closed): then there is nothing to undo.
    if (auto* incoming = qobject_cast<IncomingFilesPlugin*>(_plugin.data())) {
        // The receiver holds a bare pointer to this service, so it is emptied before the service
        // is gone.
        incoming->setReceiver({});
    }
}

void IncomingShareService::start(std::function<void(QStringList)> onFiles, std::function<void(int)> onFailed)
{
    // Stored ahead of the check below: a second start swaps the handlers while the receiver set by
    // the first stays in place.
    _onFiles = std::move(onFiles);
    _onFailed = std::move(onFailed);
    if (_started || !_plugins) {
        return;
    }
    QObject* plugin = _plugins->plugin(QString::fromLatin1(IncomingFilesPlugin::channel));
    auto* incoming = qobject_cast<IncomingFilesPlugin*>(plugin);
    if (!incoming) {
        return; // a platform that hands over no files
    }
    // Set only once a plugin was found, so a start that found none can be tried again.
    _started = true;
    _plugin = plugin;
    incoming->setReceiver([this](QStringList files) { deliver(files); });
}

// Of two readable files and a folder, onFiles gets two absolute paths and then onFailed gets 1. An
// empty batch calls neither.
void IncomingShareService::deliver(const QStringList& files)
{
    QStringList readable;
    int failed = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Folders, devices and files this user cannot read are not taken.
        if (info.isFile() && info.isReadable()) {
            readable.append(info.absoluteFilePath());
        } else {
            ++failed;
        }
    }
    if (!readable.isEmpty() && _onFiles) {
        _onFiles(readable);
    }
    if (failed > 0 && _onFailed) {
        _onFailed(failed);
    }
}

QList<ShareInSuggestion> IncomingShareService::shareInSuggestionsFor(const QStringList& files)
{
    if (files.size() < 2) {
        return {};
    }
    enum class Kind { pdf, image, office, archive, other };
    auto kindOf = [](const QString& file) {
        const QString extension = QFileInfo(file).suffix().toLower();
        if (extension == QLatin1String("pdf")) {
            return Kind::pdf;
        }
        if (PickerService::imageExtensions().contains(extension)) {
            return Kind::image;
        }
        if (extension == QLatin1String("docx") || extension == QLatin1String("xlsx") || extension == QLatin1String("pptx")) {
            return Kind::office;
        }
        if (extension == QLatin1String("zip")) {
            return Kind::archive;
        }
        return Kind::other;
    };
    // The first file sets the kind the others must match: a.pdf with b.PDF offers merging, a.pdf
    // with c.png nothing.
    const Kind first = kindOf(files.first());
    for (const QString& file : files) {
        if (kindOf(file) != first) {
            return {};
        }
    }
    switch (first) {
    case Kind::pdf: return {ShareInSuggestion::mergePdfs};
    case Kind::image: return {ShareInSuggestion::imagesToPdf, ShareInSuggestion::compressImages};
    default: return {};
    }
}

QCoro::Task<QStringList> IncomingShareService::saveToLibrary(QStringList files)
{
    // The files are copied one after another, and _storage is read again for each, so the service
    // must outlive the task. The answer can be shorter than files, and the difference is the
    // number not added.
    QStringList copies;
    for (const QString& file : files) {
        const DocumentType type = documentTypeOf(file);
        const QString key = type == DocumentType::pdf ? QStringLiteral("PDFs")
            : type == DocumentType::image             ? QStringLiteral("Images")
                                                      : QString();
        std::optional<QString> copy;
        try {
            // Not a job's output, and kept where its kind belongs rather than in the save folder.
            auto copying = _storage->copyInto(file, key, QString(), NewFileOptions{false, false, {}});
            copy = co_await std::move(copying);
        } catch (const std::exception&) {
            copy.reset(); // counted by the caller as not added
        }
        if (copy) {
            copies << *copy;
        }
    }
    co_return copies;
}

} // namespace orvel
