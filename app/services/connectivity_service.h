#pragma once
// Whether the device is online. Stand-in: online until told otherwise; the
// platform's connectivity watching comes with its own subsystem.
#include <QObject>

namespace orvel {

class ConnectivityService : public QObject {
    Q_OBJECT
public:
    ConnectivityService() = default;

    bool online() const { return _online; }
    // Starts following the platform's connectivity changes; returns at once.
    void initialize() { _initialized = true; }
    bool initialized() const { return _initialized; }

signals:
    void changed();

private:
    bool _online = true;
    bool _initialized = false;
};

} // namespace orvel
