#include "desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace orvel::host {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

QVariant unwrap(QVariant value)
{
    // The portal nests the value in one or two variants.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}
} // namespace

DesktopColorScheme::DesktopColorScheme(std::function<QDBusConnection()> bus, QObject* parent)
    : QObject(parent), _asking([this, bus = std::move(bus)] { ask(bus); })
{
}

DesktopColorScheme::~DesktopColorScheme()
{
    _asking.join();
}

void DesktopColorScheme::ask(const std::function<QDBusConnection()>& bus)
{
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        return;
    }
    // Changes are delivered on this object's thread; one heard before the
    // answer below is newer, and the answer then changes nothing.
    // QtDBus refuses a slot whose argument types are not yet registered,
    // which in a fresh process nothing may have done before this.
    qRegisterMetaType<QDBusVariant>();
    connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    const QDBusMessage reply = connection.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    const std::optional<bool> dark = fromPortalValue(reply.arguments().constFirst());
    QMetaObject::invokeMethod(
        this,
        [this, dark] {
            if (!_heardChange) {
                learn(dark);
            }
        },
        Qt::QueuedConnection);
}

std::optional<bool> DesktopColorScheme::fromPortalValue(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    if (scheme == 1) {
        return true;
    }
    if (scheme == 2) {
        return false;
    }
    return std::nullopt;
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey) {
        return;
    }
    _heardChange = true;
    learn(fromPortalValue(value.variant()));
}

void DesktopColorScheme::learn(const std::optional<bool>& dark)
{
    if (dark == _prefersDark) {
        return;
    }
    _prefersDark = dark;
    if (dark) {
        emit changed(*dark);
    }
}

} // namespace orvel::host
