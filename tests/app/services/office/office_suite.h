#pragma once
// The installed office suite as the tests' reference: one headless
// conversion with a profile of the test's own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace orvel::testing {

// source converted into format ("txt:Text (encoded):UTF8") in the folder out,
// with the suite's profile in the folder profile; the converted file's path.
inline QString convertWithSuite(const QString& profile, const QString& out, const QString& source, const QString& format)
{
    QDir().mkpath(out);
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
                                              QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), out, source});
    soffice.waitForFinished(180000);
    const QString converted = QDir(out).filePath(QFileInfo(source).completeBaseName() + u'.' + format.section(u':', 0, 0));
    EXPECT_TRUE(QFile::exists(converted)) << soffice.readAllStandardError().toStdString();
    return converted;
}

} // namespace orvel::testing
