#pragma once
// Shares files; its save step is the system's save dialog.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class SharedDocumentsService;

class ShareService {
public:
    explicit ShareService(SharedDocumentsService* shared) : _shared(shared) {}
    SharedDocumentsService* shared() const { return _shared; }

private:
    SharedDocumentsService* _shared;
};

} // namespace orvel
