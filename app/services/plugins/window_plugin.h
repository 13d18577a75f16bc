#pragma once
// The main window's own requests, served on "orvel/window". Header-only.
#include <QObject>

namespace orvel {

class WindowPlugin {
public:
    static constexpr const char* channel = "orvel/window";
    virtual ~WindowPlugin() = default;
    // Raises and activates the main window (and restores it when minimised).
    virtual void bringToFront() = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::WindowPlugin, "org.orvel.WindowPlugin/1")
