#pragma once
// The desktop's light or dark preference, as the freedesktop settings portal
// reports it, with change notification. Where no portal answers, the
// preference is unknown and nothing is changed.
#include <QObject>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace orvel::host {

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QObject* parent = nullptr);

    // true for dark, false for light, nothing when the desktop says nothing.
    std::optional<bool> prefersDark() const { return _prefersDark; }

    // The portal's "color-scheme" value: 1 dark, 2 light, anything else none.
    static std::optional<bool> fromPortalValue(const QVariant& value);

signals:
    void changed(bool dark);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<bool> _prefersDark;
};

} // namespace orvel::host
