#pragma once
// The user's saved signatures.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class StorageService;

class SignatureVaultService {
public:
    explicit SignatureVaultService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

private:
    StorageService* _storage;
};

} // namespace orvel
