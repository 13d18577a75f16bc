#include "ui/app_assets.h"

#include "ui/theme/font_families.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

#include <dlfcn.h>

namespace orvel {

namespace {

QString libraryDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&libraryDirectory), &info) && info.dli_fname) {
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    }
    return {};
}

} // namespace

QString assetDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_ASSETS");
    if (!fromEnvironment.isEmpty()) {
        return QDir(fromEnvironment).absolutePath();
    }
    // The build links the source tree's assets beside the library; an install
    // may keep them under its prefix instead.
    const QString besideLibrary = libraryDirectory() + QStringLiteral("/assets");
    if (QFileInfo(besideLibrary + QStringLiteral("/fonts")).isDir()) {
        return besideLibrary;
    }
    const QString underPrefix = QStringLiteral(ORVEL_INSTALL_ASSETS);
    if (QFileInfo(underPrefix + QStringLiteral("/fonts")).isDir()) {
        return underPrefix;
    }
    return besideLibrary;
}

QString assetPath(const QString& relative)
{
    QString rest = relative;
    if (rest.startsWith(QLatin1String("assets/"))) {
        rest = rest.mid(7);
    }
    return assetDirectory() + QLatin1Char('/') + rest;
}

int loadAppFonts()
{
    // Once per process: a second registration of the same files would only
    // add duplicate faces.
    static int loaded = -1;
    if (loaded >= 0) {
        return loaded;
    }
    loaded = 0;
    QDirIterator it(assetPath(QStringLiteral("fonts")), {QStringLiteral("*.woff"), QStringLiteral("*.ttf"),
                                                          QStringLiteral("*.otf")},
                    QDir::Files, QDirIterator::Subdirectories);
    QStringList families;
    while (it.hasNext()) {
        const int id = QFontDatabase::addApplicationFont(it.next());
        if (id >= 0) {
            ++loaded;
            families += QFontDatabase::applicationFontFamilies(id);
        }
    }
    // Widgets, style sheets and painters that ask for a shipped family alone
    // get the script faces before the platform's fallback too.
    families.removeDuplicates();
    for (const QString& family : std::as_const(families)) {
        QFont::insertSubstitutions(family, fontFamilies::scriptFaces());
    }
    return loaded;
}

} // namespace orvel
