#pragma once
// Shows a file in the desktop's file manager, selected in its folder.
//
// On freedesktop desktops this asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems with the file's URI); when no file
// manager answers, the containing folder is opened with xdg-open, whose exit
// is awaited (or, without xdg-open, with the desktop's default handler). On Windows it starts Explorer with "/select,".
// The path always travels as one URI or one argument, never through a shell.
#include <QCoroTask>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

struct RevealCommand {
    QString program;
    // One argument, written to the command line exactly as it stands: Explorer
    // parses its own command line, so the path is quoted here and must not be
    // quoted again by the process launcher.
    QString argument;
};

// The Explorer command for an absolute Windows path: the program by its full
// path in the Windows folder (never looked up in the current folder), and
// "/select," followed by the path in double quotes with every "/" turned into
// "\", so blanks and commas stay part of the path. Nothing for a path that
// Windows cannot name: empty, or holding a double quote or a control
// character.
std::optional<RevealCommand> revealCommand(const QString& absolutePath,
                                           const QString& windowsFolder = QStringLiteral("C:\\Windows"));

// The file URI list handed to the file manager for a path; relative paths are
// resolved against the current directory.
QStringList revealUris(const QString& file);

// Completes when the file manager has been asked (or, on Windows, when
// Explorer has exited). Fails when no file manager and no default handler
// could be reached, or xdg-open reports that it found none, with a
// NoFileManagerError that says so. The file need not exist.
QCoro::Task<void> revealInFileManager(QString file);

// The same on a given bus (tests use a private one).
QCoro::Task<void> revealInFileManager(QString file, QDBusConnection bus);

} // namespace orvel
