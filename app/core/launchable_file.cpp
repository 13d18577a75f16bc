#include "core/launchable_file.h"

#include "core/document_type.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace orvel {

namespace {

// Names the desktop hands to an interpreter, a loader or a launcher.
constexpr std::array<const char*, 33> launchableExtensions = {
    ".sh",   ".bash", ".zsh",  ".ksh",  ".csh",    ".fish", ".command", ".run", ".bin", ".desktop", ".appimage",
    ".exe",  ".com",  ".msi",  ".bat",  ".cmd",    ".ps1",  ".vbs",     ".vbe", ".wsf", ".scr",     ".lnk",
    ".jar",  ".py",   ".pyw",  ".pl",   ".rb",     ".php",  ".js",      ".mjs", ".lua", ".tcl",     ".elf",
};

bool hasLaunchableName(const QString& path)
{
    const QString extension = fileExtensionOf(path);
    for (const char* candidate : launchableExtensions) {
        if (extension == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

bool hasProgramHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(4);
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!") || head.startsWith("MZ");
}

} // namespace

bool isLaunchableFile(const QString& path)
{
    if (hasLaunchableName(path)) {
        return true;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        return false;
    }
    if (info.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther)) {
        return true;
    }
    return hasProgramHeader(path);
}

} // namespace orvel
