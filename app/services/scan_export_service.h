#pragma once
// Exports of scanned pages.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class StorageService;

class ScanExportService {
public:
    explicit ScanExportService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
