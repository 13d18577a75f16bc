#pragma once
// A mail program of the test's own for the share service's e-mail drafts:
// an xdg-email that takes a draft (exit 0) or refuses it (another code) and
// writes the arguments it was given into a file, and an xdg-mime that names
// a default mail program.
#include "services/platform/share_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace orvel::testing {

// An executable shell script.
inline void writeShellScript(const QString& file, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile script(file);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Points share at the two programs in folder; the arguments of each draft
// land in folder's "args", one per NUL.
inline void installMailProgram(ShareService* share, const QString& folder, int exitCode)
{
    const QDir dir(folder);
    share->emailProgram = dir.filePath(QStringLiteral("xdg-email"));
    share->mimeProgram = dir.filePath(QStringLiteral("xdg-mime"));
    writeShellScript(share->emailProgram,
                     "printf '%s\\0' \"$@\" > '" + dir.filePath(QStringLiteral("args")).toUtf8() + "'\nexit "
                         + QByteArray::number(exitCode) + "\n");
    writeShellScript(share->mimeProgram, "echo thunderbird.desktop\n");
}

// The arguments of the last draft the mail program in folder was given.
inline QStringList mailProgramArguments(const QString& folder)
{
    QFile written(QDir(folder).filePath(QStringLiteral("args")));
    if (!written.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList arguments = QString::fromUtf8(written.readAll()).split(QChar(0));
    arguments.removeLast();
    return arguments;
}

} // namespace orvel::testing
