#include "core/launchable_file.h"

#include "core/document_type.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace orvel {

namespace {

// How much of a file's start is read for its header.
constexpr qint64 launchableHeadBytes = 4096;

// Names the desktop hands to an interpreter, a loader, a launcher or a
// software installer (packages and Java Web Start files install or run what
// they name).
constexpr std::array<const char*, 41> launchableExtensions = {
    ".sh",      ".bash",     ".zsh",     ".ksh",        ".csh",         ".fish", ".command", ".run",  ".bin",
    ".desktop", ".appimage", ".exe",     ".com",        ".msi",         ".bat",  ".cmd",     ".ps1",  ".vbs",
    ".vbe",     ".wsf",      ".scr",     ".lnk",        ".jar",         ".py",   ".pyw",     ".pl",   ".rb",
    ".php",     ".js",       ".mjs",     ".lua",        ".tcl",         ".elf",  ".kdelnk",  ".jnlp", ".deb",
    ".rpm",     ".snap",     ".flatpak", ".flatpakref", ".flatpakrepo",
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

// A desktop entry is a launcher whatever its name: the desktop reads the
// group header after a byte order mark, blank space and comment lines.
bool isDesktopEntry(const QByteArray& head)
{
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size()) {
        const char c = head.at(at);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++at;
        } else if (c == '#') {
            const qsizetype end = head.indexOf('\n', at);
            if (end < 0) {
                return false;
            }
            at = end + 1;
        } else {
            break;
        }
    }
    const QByteArray rest = head.mid(at);
    return rest.startsWith("[Desktop Entry]") || rest.startsWith("[KDE Desktop Entry]")
        || rest.startsWith("[Desktop Action ");
}

bool hasProgramHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(launchableHeadBytes);
    return head.startsWith("\177ELF") || head.startsWith("#!") || head.startsWith("MZ") || isDesktopEntry(head);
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
