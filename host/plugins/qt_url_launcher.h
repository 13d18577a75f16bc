#pragma once
// Addresses opened through QDesktopServices (the desktop's default browser,
// mail program or file application).
#include "services/plugins/url_launcher_plugin.h"

#include <QDesktopServices>

namespace orvel::host {

class QtUrlLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    using QObject::QObject;
    bool openUrl(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

} // namespace orvel::host
