#pragma once
// Text recognition in pictures and PDF pages.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class ImageService;
class PdfService;
class StorageService;

class OcrService {
public:
    OcrService(PdfService* pdf, StorageService* storage, ImageService* images) : _pdf(pdf), _storage(storage), _images(images) {}
    PdfService* pdf() const { return _pdf; }
    StorageService* storage() const { return _storage; }
    ImageService* images() const { return _images; }

private:
    PdfService* _pdf;
    StorageService* _storage;
    ImageService* _images;
};

} // namespace orvel
