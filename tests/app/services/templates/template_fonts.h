#pragma once
// The shipped fonts for the template tests, registered once per process from
// the source tree (the ui layer does this for the application).
#include <QDirIterator>
#include <QFontDatabase>

namespace orvel::testing {

inline void loadTemplateFonts()
{
    static const bool loaded = [] {
        QDirIterator it(QStringLiteral(ORVEL_SOURCE_DIR "/assets/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
        while (it.hasNext()) {
            QFontDatabase::addApplicationFont(it.next());
        }
        return true;
    }();
    (void)loaded;
}

} // namespace orvel::testing
