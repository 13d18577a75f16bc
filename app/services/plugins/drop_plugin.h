#pragma once
// Files dropped onto the main window, served on "orvel/drop". Only existing
// local files are passed on (folders and remote addresses are left out); a
// drop with none of them is ignored. Header-only.
#include <QObject>
#include <QStringList>

#include <functional>

namespace orvel {

class DropPlugin {
public:
    static constexpr const char* channel = "orvel/drop";
    virtual ~DropPlugin() = default;
    // Replaces the previous handler; an empty one turns dropping off.
    virtual void setDropHandler(std::function<void(QStringList files)> handler) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::DropPlugin, "org.orvel.DropPlugin/1")
