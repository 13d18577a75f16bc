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

// The faces the window's first frame draws with: the upright weights of the
// family the desktop frame is set in and the regular mono face of the key
// caps. Each face costs fontconfig a read of the whole file, so the other
// twenty-odd wait until that frame is out.
const char* const firstFrameFaces[] = {
    "markup/MarkupInter-Regular.ttf", "markup/MarkupInter-Medium.ttf",    "markup/MarkupInter-SemiBold.ttf",
    "markup/MarkupInter-Bold.ttf",    "markup/MarkupInter-ExtraBold.ttf", "JetBrainsMono-Regular.ttf",
};

// Each file once per process: a second registration of the same file would
// only add duplicate faces. Main thread only.
QSet<QString>& registeredFonts()
{
    static QSet<QString> registered;
    return registered;
}

void registerFonts(const QStringList& files)
{
    QSet<QString>& registered = registeredFonts();
    QStringList families;
    for (const QString& file : files) {
        if (registered.contains(file)) {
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
}

} // namespace

int loadAppFonts()
{
    static bool everyFile = false;
    if (!everyFile) {
        everyFile = true;
        QStringList files;
        QDirIterator it(assetPath(QStringLiteral("fonts")),
                        {QStringLiteral("*.woff"), QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files += it.next();
        }
        registerFonts(files);
    }
    return int(registeredFonts().size());
}

int loadWindowFonts()
{
    // Named, not listed from the folder: the start reads no directory for them.
    const QString folder = assetPath(QStringLiteral("fonts")) + QLatin1Char('/');
    QStringList files;
    for (const char* face : firstFrameFaces) {
        files += folder + QLatin1String(face);
    }
    registerFonts(files);
    return int(registeredFonts().size());
}

} // namespace orvel
