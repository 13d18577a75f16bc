#pragma once
// The failure of showing a file when no file manager could be reached: the
// user's setup, not a fault. Its text says so in the language on screen
// ("No file manager is available to show this file."); it keeps the file's
// absolute path so that the caller can offer the path instead.
#include "core/app_exception.h"

#include <QString>

namespace orvel {

class NoFileManagerError : public AppException {
public:
    explicit NoFileManagerError(QString path);

    const QString& path() const { return _path; }

    void raise() const override { throw *this; }
    NoFileManagerError* clone() const override { return new NoFileManagerError(*this); }

private:
    QString _path;
};

} // namespace orvel
