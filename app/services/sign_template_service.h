#pragma once
// Reusable signing templates.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class StorageService;

class SignTemplateService {
public:
    explicit SignTemplateService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
