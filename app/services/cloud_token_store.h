#pragma once
// Keeps the cloud providers' tokens in the secure store; one instance is shared by the providers and the backup service.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class CloudTokenStore {
public:
    CloudTokenStore() = default;
};

} // namespace orvel
