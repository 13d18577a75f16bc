#pragma once
// Previews of office documents, converted through the PDF service and cached
// in the storage service's viewer cache folder. Stand-in: holds its parts and
// cache limit; the conversion comes with the office readers.
#include <QtGlobal>

#include <memory>

namespace orvel {

class PdfService;
class StorageService;

class OfficePreviewService {
public:
    static constexpr qint64 defaultCacheLimit = 209715200; // 200 MiB

    static std::unique_ptr<OfficePreviewService> forStorage(PdfService* pdf, StorageService* storage)
    {
        return std::unique_ptr<OfficePreviewService>(new OfficePreviewService(pdf, storage, defaultCacheLimit));
    }

    PdfService* pdf() const { return _pdf; }
    StorageService* storage() const { return _storage; }
    qint64 cacheLimit() const { return _cacheLimit; }

private:
    OfficePreviewService(PdfService* pdf, StorageService* storage, qint64 cacheLimit)
        : _pdf(pdf), _storage(storage), _cacheLimit(cacheLimit)
    {
    }

    PdfService* _pdf;
    StorageService* _storage;
    qint64 _cacheLimit;
};

} // namespace orvel
