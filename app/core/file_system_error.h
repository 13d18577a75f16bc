#pragma once
#include "core/orvel_error.h"

#include <QString>

#include <optional>

namespace orvel {

// A failed file-system operation (read, write, move, create, delete), with
// the path it concerned and the platform's own description.
enum class FileSystemErrorKind {
    general,
    pathNotFound,
    accessDenied,
    pathAlreadyExists,
};

QString toString(FileSystemErrorKind kind);
std::optional<FileSystemErrorKind> fileSystemErrorKindFromString(const QString& name);

class FileSystemError : public OrvelError {
public:
    FileSystemError(FileSystemErrorKind kind, QString path, QString osMessage = {});

    FileSystemErrorKind kind() const { return _kind; }
    const QString& path() const { return _path; }
    const QString& osMessage() const { return _osMessage; }

    // Technical text for logs: the kind, the OS message and the path. The
    // user sees describeError's text instead.
    QString message() const override;

    void raise() const override { throw *this; }
    FileSystemError* clone() const override { return new FileSystemError(*this); }

private:
    FileSystemErrorKind _kind;
    QString _path;
    QString _osMessage;
};

} // namespace orvel
