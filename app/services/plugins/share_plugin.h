#pragma once
// The share sheet, served on "orvel/share". This desktop has none, so the
// host's plugin is a small dialog of its own that offers what a desktop can
// do with a file: save a copy, show it in its folder, copy its path, or start
// an e-mail draft. The plugin only asks; the application carries out the
// choice. The texts come from the application's catalogue.
// Header-only (see file_selector_plugin.h); done answers once, on the main
// thread.
#include <QObject>
#include <QStringList>

#include <functional>

namespace orvel {

class SharePlugin {
public:
    static constexpr const char* channel = "orvel/share";
    enum class Choice { dismissed, saveCopy, showInFolder, copyPath, email };
    struct Texts {
        QString title;
        QString saveCopy;
        QString showInFolder;
        QString copyPath;
        QString email;
        QString close;
    };

    virtual ~SharePlugin() = default;
    virtual void share(QStringList files, Texts texts, std::function<void(Choice)> done) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::SharePlugin, "org.orvel.SharePlugin/1")
