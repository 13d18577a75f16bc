#pragma once
// Documents shared with other people. Its current-user source (set by the
// service graph) gives the signed-in user's id. Stand-in: holds its storage.
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class StorageService;

class SharedDocumentsService {
public:
    explicit SharedDocumentsService(StorageService* storage) : _storage(storage) {}
    StorageService* storage() const { return _storage; }

    std::function<std::optional<QString>()> currentUser;

private:
    StorageService* _storage;
};

} // namespace orvel
