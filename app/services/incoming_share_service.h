#pragma once
// Receives files shared into the application.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class StorageService;

class IncomingShareService {
public:
    explicit IncomingShareService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
