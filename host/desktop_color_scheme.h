#pragma once
// The desktop's light or dark preference, as the freedesktop settings portal
// reports it, with change notification. Where no portal answers, the
// preference is unknown and nothing is changed.
//
// The bus is reached and the portal asked on a thread of its own: where no
// session bus is given, reaching one starts it (dbus-launch), some 10 ms the
// window's start need not wait for. The preference comes as changed() once
// the portal answers, on the object's thread.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>
#include <thread>

namespace orvel::host {

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // bus gives the connection to ask on (called on the worker).
    explicit DesktopColorScheme(std::function<QDBusConnection()> bus = &QDBusConnection::sessionBus,
                                QObject* parent = nullptr);
    // Waits for the question to end (at most the portal's time-out).
    ~DesktopColorScheme() override;

    // true for dark, false for light, nothing when the desktop says nothing.
    std::optional<bool> prefersDark() const { return _prefersDark; }

    // The portal's "color-scheme" value: 1 dark, 2 light, anything else none.
    static std::optional<bool> fromPortalValue(const QVariant& value);

signals:
    void changed(bool dark);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void ask(const std::function<QDBusConnection()>& bus);
    void learn(const std::optional<bool>& dark);

    std::optional<bool> _prefersDark;
    bool _heardChange = false;
    // Last: it starts once the members above are made.
    std::thread _asking;
};

} // namespace orvel::host
