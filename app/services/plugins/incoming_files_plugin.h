#pragma once
// Files another program hands to Orvel, served on "orvel/incoming": those
// named on its command line and those a later start of the program passes on
// to the window already running. Header-only.
#include <QObject>
#include <QStringList>

#include <functional>

namespace orvel {

class IncomingFilesPlugin {
public:
    static constexpr const char* channel = "orvel/incoming";
    virtual ~IncomingFilesPlugin() = default;
    // Replaces the previous receiver. Files that arrived while there was none
    // are handed to the new one at once, as one batch each.
    virtual void setReceiver(std::function<void(QStringList files)> receiver) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::IncomingFilesPlugin, "org.orvel.IncomingFilesPlugin/1")
