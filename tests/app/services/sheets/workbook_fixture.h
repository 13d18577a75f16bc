/*
 * Gives sheet tests a temporary directory filled with fresh workbooks before each test, and
 * helpers to read a result back. A test edits a file there, then checks it either through the
 * script's JSON dump or by the raw bytes of one part. When openpyxl cannot be imported the tests
 * are skipped.
 */
#pragma once
// Workbooks written by openpyxl through tests/data/sheets_workbooks.py, and
// that script's JSON dump of a saved workbook, for the sheet editing tests.
#include "services/office/edit_package.h"

#include "support/temp_dir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace orvel::testing {

class WorkbookTest : public TempDirTest {
protected:
    static QString script() { return QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/sheets_workbooks.py"); }
    // The interpreter that has openpyxl (the system one, not a user's).
    static QString python()
    {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    }
    static QByteArray runScript(const QStringList& arguments)
    {
        QProcess process;
        process.start(python(), QStringList{script()} + arguments);
        process.waitForFinished(120000);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions.
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    void SetUp() override
    {
        QProcess probe;
        probe.start(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        probe.waitForFinished(30000);
        if (probe.exitCode() != 0) {
            // Leaves SetUp at once, so the script is not run and the test body is skipped.
            GTEST_SKIP() << "python3-openpyxl is not installed";
        }
        runScript({QStringLiteral("make"), tempDir.path()});
    }

    // Output that is not JSON gives an empty object, so later lookups yield undefined values.
    QJsonObject dump(const QString& file) { return QJsonDocument::fromJson(runScript({QStringLiteral("dump"), file})).object(); }

    static QByteArray readAll(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static void writeAll(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        // WriteOnly alone also truncates, so shorter bytes leave no tail of the old file.
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // The stored bytes of one part.
    static QByteArray partOf(const QString& file, const QString& part)
    {
        const EditPackage package = openEditZip(readAll(file));
        const auto entry = package.entries().entry(part);
        // The marker text tells an absent part from an empty one.
        return entry ? package.entries().boundedBytes(*entry, 1 << 26).value_or(QByteArray()) : QByteArray("<missing>");
    }
};

} // namespace orvel::testing
