#pragma once
// The shared inbox of signing requests addressed to the user.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class AuthService;
class SharedDocumentsService;
class StorageService;

class InboxService {
public:
    InboxService(AuthService* auth, StorageService* storage, SharedDocumentsService* shared) : _auth(auth), _storage(storage), _shared(shared) {}
    AuthService* auth() const { return _auth; }
    StorageService* storage() const { return _storage; }
    SharedDocumentsService* shared() const { return _shared; }

private:
    AuthService* _auth;
    StorageService* _storage;
    SharedDocumentsService* _shared;
};

} // namespace orvel
