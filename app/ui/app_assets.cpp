#include "ui/app_assets.h"

#include "ui/theme/font_families.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QSet>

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

namespace {

// The families under fonts/markup that only markup text uses: all but the
// one the desktop frame is set in.
bool servesOnlyMarkup(const QString& fontsFolder, const QString& file)
{
    return file.startsWith(fontsFolder + QStringLiteral("/markup/"))
        && !QFileInfo(file).fileName().startsWith(fontFamilies::markupInter + QLatin1Char('-'));
}

// Each file once per process: a second registration of the same file would
// only add duplicate faces. Main thread only.
int loadFonts(bool markupToo)
{
    static QSet<QString> registered;
    static bool everyFile = false;
    if (everyFile) {
        return int(registered.size());
    }
    everyFile = markupToo;
    const QString folder = assetPath(QStringLiteral("fonts"));
    QDirIterator it(folder, {QStringLiteral("*.woff"), QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList families;
    while (it.hasNext()) {
        const QString file = it.next();
        if (registered.contains(file) || (!markupToo && servesOnlyMarkup(folder, file))) {
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(file);
        if (id >= 0) {
            registered.insert(file);
            families += QFontDatabase::applicationFontFamilies(id);
        }
    }
    // Widgets, style sheets and painters that ask for a shipped family alone
    // get the script faces before the platform's fallback too.
    families.removeDuplicates();
    for (const QString& family : std::as_const(families)) {
        QFont::insertSubstitutions(family, fontFamilies::scriptFaces());
    }
    return int(registered.size());
}

} // namespace

int loadAppFonts()
{
    return loadFonts(true);
}

int loadWindowFonts()
{
    return loadFonts(false);
}

} // namespace orvel
