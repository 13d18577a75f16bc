#pragma once
// Fills document templates into finished PDFs.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class StorageService;

class TemplateService {
public:
    explicit TemplateService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
