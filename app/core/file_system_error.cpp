#include "core/file_system_error.h"

#include <array>
#include <utility>

namespace orvel {

namespace {

constexpr std::array<const char*, 4> fileSystemKindNames = {
    "general", "pathNotFound", "accessDenied", "pathAlreadyExists",
};

} // namespace

QString toString(FileSystemErrorKind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    return index < fileSystemKindNames.size() ? QString::fromLatin1(fileSystemKindNames[index]) : QString();
}

std::optional<FileSystemErrorKind> fileSystemErrorKindFromString(const QString& name)
{
    for (std::size_t i = 0; i < fileSystemKindNames.size(); ++i) {
        if (name == QLatin1String(fileSystemKindNames[i])) {
            return static_cast<FileSystemErrorKind>(i);
        }
    }
    return std::nullopt;
}

FileSystemError::FileSystemError(FileSystemErrorKind kind, QString path, QString osMessage)
    : _kind(kind)
    , _path(std::move(path))
    , _osMessage(std::move(osMessage))
{
}

QString FileSystemError::message() const
{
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
