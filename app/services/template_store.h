#pragma once
// The user's saved document templates; empty until it loads.
// Stand-in: holds what it is built with; its operations come with its own subsystem.

namespace orvel {

class TemplateStore {
public:
    TemplateStore() = default;
};

} // namespace orvel
