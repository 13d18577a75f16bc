#pragma once
// The platform's connectivity facility, served on "orvel/connectivity": the
// current connection kinds ("wifi", "ethernet", "mobile", "vpn", "other" or
// "none") and a change callback. Never sends traffic of its own.
// Header-only (see file_selector_plugin.h).
#include <QObject>
#include <QStringList>

#include <functional>

namespace orvel {

class ConnectivityPlugin {
public:
    static constexpr const char* channel = "orvel/connectivity";
    virtual ~ConnectivityPlugin() = default;
    virtual QStringList connectionKinds() = 0;
    // Called on the main thread after every change; replaces the previous one.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::ConnectivityPlugin, "org.orvel.ConnectivityPlugin/1")
