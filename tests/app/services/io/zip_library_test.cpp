/*
 * Checks that the ZIP library is loaded on demand and that archives fail in a defined way when it
 * cannot be loaded. Each test does its checks in a fresh process, because a library mapped by an
 * earlier test would stay mapped and spoil the check for an empty list. The outer run only starts
 * that process and returns. Inside it, the fixture writes an archive through ZipService, and
 * openOfficeZip reads the bytes back or is expected to throw.
 */
#include "services/io/zip_library.h"

#include "core/file_system_error.h"
#include "services/library/zip_service.h"
#include "services/office/office_zip.h"

#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/storage_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::expectPassesInFreshProcess;
using testing::inFreshProcess;
using testing::runTask;
using testing::zipLibrariesLoaded;

// A file that cannot be opened gives the same empty bytes as an empty file, so a missing archive
// shows only in what the reader makes of them.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ZipLibraryTest : public testing::StorageTest {
protected:
    // An archive of two library files written by the zip service.
    QString zipTwoFiles(const QString& name)
    {
        touch(lib(QStringLiteral("PDFs/content.xml")), "<office:document/>");
        touch(lib(QStringLiteral("PDFs/notes.txt")), "two");
        ZipService zips(storage.get());
        // The task is run to its end here, while the local service it was started on still exists.
        return runTask(
            zips.zip({lib(QStringLiteral("PDFs/content.xml")), lib(QStringLiteral("PDFs/notes.txt"))}, name));
    }
};

// A process that has not opened or written an archive maps none of libzip's
// libraries; the first archive loads them, and writing and reading work
// through them from there.
TEST_F(ZipLibraryTest, LoadsWithTheFirstArchive)
{
    if (!inFreshProcess()) {
        expectPassesInFreshProcess();
        return;
    }
    // This has to come before zipTwoFiles, whose first archive loads the libraries that the later
    // checks look for.
    EXPECT_EQ(zipLibrariesLoaded(), "");
    EXPECT_TRUE(zipLibraryPath().endsWith(QStringLiteral("/data/zip.so"))) << zipLibraryPath().toStdString();

    const QString archive = zipTwoFiles(QStringLiteral("bundle"));
    const std::string loaded = zipLibrariesLoaded();
    EXPECT_NE(loaded.find("/data/zip.so"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("libzip"), std::string::npos) << loaded;

    const OfficeZipEntries entries = openOfficeZip(readAll(archive));
    ASSERT_EQ(entries.files().size(), 2);
    EXPECT_EQ(entries.textOf(QStringLiteral("content.xml")), QStringLiteral("<office:document/>"));
    EXPECT_EQ(entries.textOf(QStringLiteral("notes.txt")), QStringLiteral("two"));
    EXPECT_EQ(entries.entry(QStringLiteral("missing.xml")), std::nullopt);
}

// Without the library every archive fails as one that cannot be read or
// written does, nothing is left behind, and the reason is logged once.
TEST_F(ZipLibraryTest, WithoutItArchivesFailClearly)
{
    if (!inFreshProcess()) {
        expectPassesInFreshProcess({{QStringLiteral("ORVEL_ZIP_LIBRARY"), path(QStringLiteral("gone/zip.so"))}});
        return;
    }
    // Static because a message handler is a plain function pointer: the lambda cannot capture, so
    // it can reach only static data.
    static QStringList warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) {
                warnings << text;
            }
        });

    // Two failed writes here and one failed read below make three uses of the library, yet a
    // single warning is expected at the end.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            zipTwoFiles(QStringLiteral("bundle"));
            ADD_FAILURE() << "an archive was written without the ZIP library";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.osMessage(), QStringLiteral("Cannot create the archive"));
        }
        EXPECT_FALSE(QFile::exists(lib(QStringLiteral("bundle.zip"))));
    }
    try {
        openOfficeZip(QByteArrayLiteral("PK\3\4 not read without the library"));
        ADD_FAILURE() << "an archive was read without the ZIP library";
    } catch (const OfficePreviewException& error) {
        EXPECT_EQ(error.problem(), OfficePreviewProblem::corrupt);
    }
    // The handler goes back before the checks that follow, since a failing ASSERT leaves the test
    // at once and would leave this one installed.
    qInstallMessageHandler(previous);

    EXPECT_EQ(zipLibrariesLoaded(), "");
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("ZIP archives and office documents cannot be read or written")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("gone/zip.so"))) << warnings[0].toStdString();
}

} // namespace
} // namespace orvel
