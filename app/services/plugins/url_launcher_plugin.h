#pragma once
// Opens an address (a web page, a mailto: draft, a local file in its default
// application), served on "orvel/url_launcher". Header-only.
#include <QObject>
#include <QUrl>

namespace orvel {

class UrlLauncherPlugin {
public:
    static constexpr const char* channel = "orvel/url_launcher";
    virtual ~UrlLauncherPlugin() = default;
    // Whether the platform took the address.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::UrlLauncherPlugin, "org.orvel.UrlLauncherPlugin/1")
