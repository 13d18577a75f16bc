#pragma once
// Platform permissions (camera, storage). The desktop needs none to be asked for.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class PermissionService {
public:
    PermissionService() = default;
};

} // namespace orvel
