#pragma once
// The PDF operations on the engine bridge; no input or output at construction.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class ImageService;
class StorageService;

class PdfService {
public:
    PdfService(StorageService* storage, ImageService* images) : _storage(storage), _images(images) {}
    StorageService* storage() const { return _storage; }
    ImageService* images() const { return _images; }

private:
    StorageService* _storage;
    ImageService* _images;
};

} // namespace orvel
