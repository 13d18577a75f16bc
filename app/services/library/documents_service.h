#pragma once
// The document index across library, shared documents and opened files, on
// the named channel "orvel/documents". Stand-in: only noteOpened, which keeps
// files opened from a "content://" source as recently opened device documents.
#include <QString>
#include <QStringList>

namespace orvel {

class IncomingViewService;
class LibraryService;
class SharedDocumentsService;
class StorageService;

class DocumentsService {
public:
    static constexpr const char* channel = "orvel/documents";

    DocumentsService(StorageService* storage, LibraryService* library, SharedDocumentsService* shared,
                     IncomingViewService* incomingView)
        : _storage(storage), _library(library), _shared(shared), _incomingView(incomingView)
    {
    }

    void noteOpened(const QString& file, const QString& source)
    {
        if (source.startsWith(QLatin1String("content://"))) {
            _recentDeviceDocuments.removeAll(file);
            _recentDeviceDocuments.prepend(file);
        }
    }
    const QStringList& recentDeviceDocuments() const { return _recentDeviceDocuments; }

private:
    StorageService* _storage;
    LibraryService* _library;
    SharedDocumentsService* _shared;
    IncomingViewService* _incomingView;
    QStringList _recentDeviceDocuments;
};

} // namespace orvel
