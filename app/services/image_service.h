#pragma once
// Image conversions and edits. Stand-in: holds its storage; the operations
// come with the image engine.
namespace orvel {

class StorageService;

class ImageService {
public:
    explicit ImageService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
