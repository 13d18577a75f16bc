#pragma once
// Files other programs hand to Orvel: those named on its command line and
// those a later start passes to the window already open. Each batch goes to
// the installed handlers: the files that can be read to onFiles, the number
// of those that cannot to onFailed. The files stay where they are until the
// user keeps them (saveToLibrary).
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace orvel {

class PluginRegistry;
class StorageService;

// What the share-in sheet offers for several files of one kind.
enum class ShareInSuggestion { mergePdfs, imagesToPdf, compressImages };

class IncomingShareService {
public:
    IncomingShareService(StorageService* storage, PluginRegistry* plugins);
    ~IncomingShareService();

    StorageService* storage() const { return _storage; }

    // Installs the handlers; from then on every batch reaches them.
    void start(std::function<void(QStringList files)> onFiles, std::function<void(int count)> onFailed);

    // Splits a batch and calls the handlers; what the platform side calls.
    void deliver(const QStringList& files);

    static QList<ShareInSuggestion> shareInSuggestionsFor(const QStringList& files);

    // Copies each file into the library: a PDF into "PDFs", an image into
    // "Images", anything else into the library's top folder, under its own
    // name (numbered when taken). Answers the copies; a file that could not
    // be copied is left out. The originals stay as they are.
    QCoro::Task<QStringList> saveToLibrary(QStringList files);

private:
    StorageService* _storage;
    PluginRegistry* _plugins;
    QPointer<QObject> _plugin;
    std::function<void(QStringList)> _onFiles;
    std::function<void(int)> _onFailed;
    bool _started = false;
};

} // namespace orvel
