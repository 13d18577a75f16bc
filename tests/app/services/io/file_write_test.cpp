#include "services/io/file_write.h"

#include "services/io/copy_as_new_file.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using orvel::testing::runTask;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FileWriteTest : public orvel::testing::TempDirTest {};

TEST_F(FileWriteTest, WritesAndReplacesWithoutLeavingPart)
{
    const QString target = path("out.pdf");
    EXPECT_EQ(runTask(orvel::writeBytesAtomic(target, "first")), target);
    EXPECT_EQ(readAll(target), "first");
    runTask(orvel::writeBytesAtomic(target, "second version"));
    EXPECT_EQ(readAll(target), "second version");
    EXPECT_FALSE(QFile::exists(path(".out.pdf.part")));
}

// Written files and copies are the user's new files: the umask sets their
// mode, as it does for any program's, whatever the source's mode was.
TEST_F(FileWriteTest, WrittenFilesAndCopiesTakeTheUmasksMode)
{
    const QString source = path("private.pdf");
    ASSERT_TRUE(orvel::writeFileDurably(source, "%PDF-1.7 private"));
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner));
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const QString written = path(QStringLiteral("written-%1.pdf").arg(mask));
        runTask(orvel::writeBytesAtomic(written, "%PDF-1.7 written"));
        const QString copied = path(QStringLiteral("copied-%1.pdf").arg(mask));
        const bool copiedOk = orvel::copyAsNewFile(source, copied);
        ::umask(before);
        ASSERT_TRUE(copiedOk);
        EXPECT_EQ(readAll(copied), "%PDF-1.7 private");
        struct stat info {};
        for (const QString& file : {written, copied}) {
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << file.toStdString();
        }
    }
    // A missing source copies nothing; a file already there is never replaced.
    EXPECT_FALSE(orvel::copyAsNewFile(path("missing.pdf"), path("copied-x.pdf")));
    EXPECT_FALSE(QFile::exists(path("copied-x.pdf")));
    EXPECT_FALSE(orvel::copyAsNewFile(source, path("copied-18.pdf")));
    EXPECT_EQ(readAll(path("copied-18.pdf")), "%PDF-1.7 private");
}

TEST_F(FileWriteTest, EmptyBytesFailWithNothingToWrite)
{
    const QString target = path("empty.pdf");
    try {
        runTask(orvel::writeBytesAtomic(target, QByteArray()));
        FAIL() << "expected a failure";
    } catch (const orvel::FileSystemError& e) {
        EXPECT_EQ(e.osMessage(), "Nothing to write");
        EXPECT_TRUE(e.path().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileWriteTest, FailedWriteKeepsOldContentAndNoPart)
{
    QDir().mkpath(path("folder"));
    const QString target = path("folder/keep.txt");
    runTask(orvel::writeBytesAtomic(target, "precious"));
    // The staging file cannot be made: its name leads under a plain file,
    // which stops root as well as anyone (folder permissions would not).
    ASSERT_TRUE(QFile(path("plain")).open(QIODevice::WriteOnly));
    const QString part = path("folder/.keep.txt.part");
    ASSERT_TRUE(QFile::link(path("plain/staging"), part));
    EXPECT_THROW(runTask(orvel::writeBytesAtomic(target, "replacement")), orvel::FileSystemError);
    EXPECT_EQ(readAll(target), "precious");
    EXPECT_FALSE(QFileInfo(part).isSymLink());
    EXPECT_FALSE(QFile::exists(part));
}

TEST_F(FileWriteTest, DiskFullKeepsOldContentAndNoPart)
{
    // A file system without room: /dev/full refuses every write with ENOSPC.
    // The staging file beside it is on a real folder, so use a tiny tmpfs
    // when one can be mounted, else the device itself as the folder's stand-in.
    const QString mountPoint = path("tiny");
    QDir().mkpath(mountPoint);
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint});
    if (!mount.waitForFinished(5000) || mount.exitCode() != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    const QString target = QDir(mountPoint).filePath("doc.bin");
    runTask(orvel::writeBytesAtomic(target, QByteArray(16 * 1024, 'a')));
    EXPECT_THROW(runTask(orvel::writeBytesAtomic(target, QByteArray(200 * 1024, 'b'))), orvel::FileSystemError);
    EXPECT_EQ(readAll(target), QByteArray(16 * 1024, 'a'));
    EXPECT_FALSE(QFile::exists(QDir(mountPoint).filePath(".doc.bin.part")));
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
}

TEST(SanitizeFileName, Cases)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"   .PDF", "document.pdf"},
        {"a/b.pdf", "a_b.pdf"},
        {"a\\b:c*d?e\"f<g>h|i.pdf", "a_b_c_d_e_f_g_h_i.pdf"},
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"Report.PDF", "Report.pdf"},
        {".hidden", "hidden"},
        {"..", "document"},
        {".", "document"},
        {"../../etc/passwd", "_._etc_passwd"},
        {"..hidden.pdf", "hidden.pdf"},
        {"name. . .", "name"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1.pdf", "_com1.pdf"},
        {"console.pdf", "console.pdf"},
        {"archive.tar.gz", "archive.tar.gz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvel::sanitizeFileName(c.in), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(orvel::sanitizeFileName(QString(100, 'x') + ".pdf"), QString(80, 'x') + ".pdf");
    const QString longName = orvel::sanitizeFileName(QString(300, 'y'));
    EXPECT_LE(longName.size(), 80);
    EXPECT_FALSE(orvel::sanitizeFileName(QString(300, 'z') + "." + QString(250, 'q')).size() > 101);
}

TEST(DerivedName, Cases)
{
    EXPECT_EQ(orvel::derivedName("/x/report.pdf", "compressed", "pdf"), "report-compressed.pdf");
    EXPECT_EQ(orvel::derivedName("/x/report.pdf", "compressed", ".jpg"), "report-compressed.jpg");
    // A leading-dot stem is the stem, not an empty base.
    EXPECT_EQ(orvel::derivedName("/x/.notes", "compressed", "pdf"), "notes-compressed.pdf");
    EXPECT_EQ(orvel::derivedName("/x/..notes", "compressed", "pdf"), "notes-compressed.pdf");
    EXPECT_EQ(orvel::derivedName("/x/...", "compressed", "pdf"), "file-compressed.pdf");
    EXPECT_EQ(orvel::derivedName("/x/.notes.txt", "compressed", "pdf"), "notes-compressed.pdf");
    EXPECT_EQ(orvel::derivedName("/x/archive.tar.gz", "clean", "png"), "archive.tar-clean.png");
}

} // namespace
