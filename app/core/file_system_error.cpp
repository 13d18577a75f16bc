/*
 * Builds the text of a file system failure from its kind, the system's message and the path, and
 * maps kinds to and from their names through one table.
 */
#include "core/file_system_error.h"

#include "core/enum_names.h"

#include <array>
#include <utility>

namespace orvel {

namespace {

constexpr auto fileSystemKindNames = enumNames<FileSystemErrorKind>({
    {FileSystemErrorKind::general, "general"}, {FileSystemErrorKind::pathNotFound, "pathNotFound"},
    {FileSystemErrorKind::accessDenied, "accessDenied"}, {FileSystemErrorKind::pathAlreadyExists, "pathAlreadyExists"},
});

} // namespace

QString toString(FileSystemErrorKind kind)
{
    return fileSystemKindNames.toString(kind);
}

std::optional<FileSystemErrorKind> fileSystemErrorKindFromString(const QString& name)
{
    return fileSystemKindNames.fromString(name);
}

FileSystemError::FileSystemError(FileSystemErrorKind kind, QString path, QString osMessage)
    : _kind(kind)
    , _path(std::move(path))
    , _osMessage(std::move(osMessage))
{
}

QString FileSystemError::message() const
{
    // The kind's name always leads and empty parts are left out: accessDenied with "denied" and
    // "/a.pdf" reads "accessDenied: denied (/a.pdf)", and without both just "accessDenied".
    QString text = toString(_kind);
    if (!_osMessage.isEmpty()) {
        text += QStringLiteral(": ") + _osMessage;
    }
    if (!_path.isEmpty()) {
        text += QStringLiteral(" (") + _path + QLatin1Char(')');
    }
    return text;
}

} // namespace orvel
