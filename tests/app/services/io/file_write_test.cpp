#include "services/io/file_write.h"

#include "core/preference_store.h"
#include "services/image/image_ops.h"
#include "services/io/copy_as_new_file.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(QDir(tempDir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());
}

// A link planted where a write used to stage (".NAME.part") pointed the write
// at a file outside; every whole-file writer now stages as a new file of its own.
TEST_F(FileWriteTest, ALinkPlantedBesideTheTargetNeverReceivesTheWrite)
{
    QDir().mkpath(path("outside"));
    const QString victim = path("outside/victim.txt");
    ASSERT_TRUE(orvel::writeFileDurably(victim, "keep me"));
    const QList<std::pair<const char*, std::function<void(const QString&)>>> writers{
        {"writeBytesAtomic", [](const QString& target) { runTask(orvel::writeBytesAtomic(target, "new bytes")); }},
        {"replaceFileAtomically",
         [](const QString& target) { ASSERT_TRUE(orvel::replaceFileAtomically(target, "new bytes")); }},
        {"writeFileAtomicSync", [](const QString& target) { orvel::writeFileAtomicSync(target, "new bytes"); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const QString target = path(QStringLiteral("%1.json").arg(QLatin1String(name)));
        ASSERT_TRUE(orvel::writeFileDurably(target, "old"));
        const QString planted = path(QStringLiteral(".%1.json.part").arg(QLatin1String(name)));
        ASSERT_TRUE(QFile::link(victim, planted));
        write(target);
        EXPECT_EQ(readAll(target), "new bytes");
        EXPECT_EQ(readAll(victim), "keep me");
        EXPECT_TRUE(QFileInfo(planted).isSymLink());

        // A link at the target itself is replaced by a regular file.
        const QString linked = path(QStringLiteral("%1-linked.json").arg(QLatin1String(name)));
        ASSERT_TRUE(QFile::link(victim, linked));
        write(linked);
        EXPECT_FALSE(QFileInfo(linked).isSymLink());
        EXPECT_EQ(readAll(linked), "new bytes");
        EXPECT_EQ(readAll(victim), "keep me");
    }
    // The in-place write, for files the caller made, refuses a link at its path.
    const QString linked = path("in-place-linked.json");
    ASSERT_TRUE(QFile::link(victim, linked));
    QString refused;
    EXPECT_FALSE(orvel::writeFileDurably(linked, "new bytes", &refused));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(readAll(victim), "keep me");
    // The longest name a folder takes can be written over too.
    const QString longest = path(QString(255, 'n'));
    runTask(orvel::writeBytesAtomic(longest, "long name"));
    EXPECT_EQ(readAll(longest), "long name");

    // A staging file is only ever made new: a link or a file at its name stops the write.
    const QString staging = path(".x.part");
    ASSERT_TRUE(QFile::link(victim, staging));
    QString error;
    EXPECT_FALSE(orvel::writeNewFileDurably(staging, "new bytes", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(victim), "keep me");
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

// A small tmpfs at mountPoint, for file systems that refuse; false when none can be mounted here.
bool mountTmpfs(const QString& mountPoint)
{
    QDir().mkpath(mountPoint);
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint});
    return mount.waitForFinished(5000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

QStringList partFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
}

TEST_F(FileWriteTest, AStagingFileThatCannotBeMadeKeepsTheOldContent)
{
    // A folder that takes no new file (a file system mounted read-only after
    // the target was written), which stops root as well as anyone.
    const QString mountPoint = path("frozen");
    if (!mountTmpfs(mountPoint)) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    const QString target = QDir(mountPoint).filePath("keep.txt");
    runTask(orvel::writeBytesAtomic(target, "precious"));
    QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), mountPoint});
    EXPECT_THROW(runTask(orvel::writeBytesAtomic(target, "replacement")), orvel::FileSystemError);
    EXPECT_EQ(readAll(target), "precious");
    EXPECT_EQ(partFilesIn(mountPoint), QStringList());
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
}

TEST_F(FileWriteTest, DiskFullKeepsOldContentAndNoPart)
{
    const QString mountPoint = path("tiny");
    if (!mountTmpfs(mountPoint)) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    const QString target = QDir(mountPoint).filePath("doc.bin");
    runTask(orvel::writeBytesAtomic(target, QByteArray(16 * 1024, 'a')));
    EXPECT_THROW(runTask(orvel::writeBytesAtomic(target, QByteArray(200 * 1024, 'b'))), orvel::FileSystemError);
    EXPECT_EQ(readAll(target), QByteArray(16 * 1024, 'a'));
    EXPECT_EQ(partFilesIn(mountPoint), QStringList());
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
}

// Whatever stands at a name moves as it is: a link as a link (what it points at
// stays where it is), a folder with what it holds; nothing already at the new
// name is ever replaced.
TEST_F(FileWriteTest, MoveNoFollowMovesEntriesAsTheyStand)
{
    ASSERT_TRUE(orvel::writeFileDurably(path("outside.txt"), "outside"));
    QDir().mkpath(path("outside-folder"));
    ASSERT_TRUE(orvel::writeFileDurably(path("outside-folder/inner.txt"), "inner"));
    ASSERT_TRUE(orvel::writeFileDurably(path("file.txt"), "file"));
    QDir().mkpath(path("folder/sub"));
    ASSERT_TRUE(orvel::writeFileDurably(path("folder/sub/deep.txt"), "deep"));
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("file-link")));
    ASSERT_TRUE(QFile::link(path("outside-folder"), path("folder-link")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    const struct {
        const char* from;
        bool link;
    } cases[] = {{"file.txt", false}, {"folder", false}, {"file-link", true}, {"folder-link", true}, {"dangling", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const QString from = path(QLatin1String(c.from));
        const QString to = from + ".moved";
        ASSERT_TRUE(orvel::moveNoFollow(from, to)) << std::strerror(errno);
        EXPECT_FALSE(QFileInfo(from).exists() || QFileInfo(from).isSymLink());
        EXPECT_EQ(QFileInfo(to).isSymLink(), c.link);
    }
    EXPECT_EQ(readAll(path("folder.moved/sub/deep.txt")), "deep");
    EXPECT_EQ(readAll(path("file-link.moved")), "outside");
    EXPECT_EQ(readAll(path("outside.txt")), "outside");
    EXPECT_EQ(readAll(path("outside-folder/inner.txt")), "inner");

    ASSERT_TRUE(orvel::writeFileDurably(path("taken.txt"), "taken"));
    EXPECT_FALSE(orvel::moveNoFollow(path("file.txt.moved"), path("taken.txt")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readAll(path("taken.txt")), "taken");
    EXPECT_EQ(readAll(path("file.txt.moved")), "file");
}

// A tree is removed as it stands: links inside it, or in its own place, go
// as links, and nothing they point at is removed.
TEST_F(FileWriteTest, RemoveTreeNowRemovesLinksAsLinks)
{
    ASSERT_TRUE(orvel::writeFileDurably(path("outside.txt"), "outside"));
    QDir().mkpath(path("outside-folder/sub"));
    ASSERT_TRUE(orvel::writeFileDurably(path("outside-folder/sub/inner.txt"), "inner"));
    const auto outsideIntact = [&] {
        EXPECT_EQ(readAll(path("outside.txt")), "outside");
        EXPECT_EQ(readAll(path("outside-folder/sub/inner.txt")), "inner");
    };
    const auto plantTree = [&](const QString& root) {
        QDir().mkpath(root + "/a/b/c");
        ASSERT_TRUE(orvel::writeFileDurably(root + "/a/b/c/deep.txt", "deep"));
        ASSERT_TRUE(orvel::writeFileDurably(root + "/.hidden", "hidden"));
        ASSERT_TRUE(QFile::link(path("outside-folder"), root + "/a/folder-link"));
        ASSERT_TRUE(QFile::link(path("outside.txt"), root + "/a/b/file-link"));
        ASSERT_TRUE(QFile::link(path("nowhere"), root + "/dangling"));
    };
    plantTree(path("tree"));
    ASSERT_TRUE(QFile::link(path("outside-folder"), path("folder-link")));
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("file-link")));
    ASSERT_TRUE(orvel::writeFileDurably(path("plain.txt"), "plain"));
    for (const char* name : {"tree", "folder-link", "file-link", "plain.txt", "missing"}) {
        SCOPED_TRACE(name);
        const QString target = path(QLatin1String(name));
        EXPECT_TRUE(orvel::removeTreeNow(target));
        EXPECT_FALSE(QFileInfo(target).exists() || QFileInfo(target).isSymLink());
        outsideIntact();
    }
    // A folder it may not empty is reported, and what it could not remove stays.
    plantTree(path("locked"));
    ASSERT_TRUE(QFile::setPermissions(path("locked/a/b"), QFile::ReadOwner | QFile::ExeOwner));
    if (::geteuid() != 0) {
        EXPECT_FALSE(orvel::removeTreeNow(path("locked")));
        EXPECT_EQ(readAll(path("locked/a/b/c/deep.txt")), "deep");
    }
    ASSERT_TRUE(QFile::setPermissions(path("locked/a/b"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(orvel::removeTreeNow(path("locked")));
    outsideIntact();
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
        {u"invoice\u202Efdp.exe"_qs, "invoicefdp.exe"},
        {u"\u2066a\u2069b\u202A\u202B\u202C\u202D\u2067\u2068.pdf"_qs, "ab.pdf"},
        {"-rf.pdf", "rf.pdf"},
        {"--help", "help"},
        {" - -x.pdf", "x.pdf"},
        {".-x.pdf", "x.pdf"},
        {"-", "document"},
        {"a-b-.pdf", "a-b-.pdf"},
        // Beside a space a forbidden character goes; the space stands for it.
        {"Resume / CV.pdf", "Resume CV.pdf"},
        {"Q1: costs | plan", "Q1 costs plan"},
        {"a /b", "a b"},
        {"Why?", "Why_"},
        {"/ leading", "leading"},
        {"a // b", "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvel::sanitizeFileName(c.in), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(orvel::sanitizeFileName(QString(100, 'x') + ".pdf"), QString(80, 'x') + ".pdf");
    const QString longName = orvel::sanitizeFileName(QString(300, 'y'));
    EXPECT_LE(longName.size(), 80);
    EXPECT_FALSE(orvel::sanitizeFileName(QString(300, 'z') + "." + QString(250, 'q')).size() > 101);
}

// Names whose UTF-8 outgrows the file system's 255 bytes before their
// characters reach the cap: each is cut to the byte cap at the end of a
// character as the reader sees it, and keeps its extension.
TEST(SanitizeFileName, LongNamesFitTheByteLimitAtACharacterBoundary)
{
    const QString cjk = QString(u"報告書類"_qs).repeated(25);
    const struct {
        const char* what;
        QString base;
        QString extension;
        bool wholeClusters = true; // false: one cluster alone is over the cap
    } cases[] = {
        {"CJK with a CJK extension", cjk, u".資料檔案備份"_qs},
        {"CJK with a long Latin extension", cjk, ".abcdefghijklmnopqrst"},
        {"emoji with skin tones, off by one unit", "a" + QString(u"👍🏽"_qs).repeated(40), ".png"},
        {"family emoji (joined sequences)", QString(u"👨‍👩‍👧‍👦"_qs).repeated(20), ".jpg"},
        {"flags", QString(u"🇯🇵🇰🇷"_qs).repeated(30), ".pdf"},
        {"letters with combining marks", QString(u"ế̃"_qs).repeated(90), ".txt"},
        {"Devanagari", QString(u"नमस्ते"_qs).repeated(20), ".docx"},
        {"one letter with more marks than fit", "a" + QString(300, QChar(0x0301)), ".pdf", false},
    };
    for (const auto& c : cases) {
        const QString clean = orvel::sanitizeFileName(c.base + c.extension);
        const QByteArray utf8 = clean.toUtf8();
        EXPECT_LE(utf8.size(), orvel::maxCleanNameBytes) << c.what;
        EXPECT_EQ(QString::fromUtf8(utf8), clean) << c.what << ": not whole characters";
        ASSERT_TRUE(clean.endsWith(c.extension)) << c.what;
        const QString base = clean.chopped(c.extension.size());
        EXPECT_TRUE(c.base.startsWith(base)) << c.what;
        EXPECT_GT(base.size(), 0) << c.what;
        if (c.wholeClusters) {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.base);
            graphemes.setPosition(base.size());
            EXPECT_TRUE(graphemes.isAtBoundary()) << c.what << ": cut inside a character";
        }
    }
    // A name within both caps is kept whole.
    EXPECT_EQ(
        orvel::sanitizeFileName(QString(u"報"_qs).repeated(60) + ".pdf"), QString(u"報"_qs).repeated(60) + ".pdf");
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
    // A result run through its tool again keeps one suffix (the library numbers the copy).
    EXPECT_EQ(orvel::derivedName("/x/report-annotated.pdf", "annotated", "pdf"), "report-annotated.pdf");
    EXPECT_EQ(orvel::derivedName("/x/report-annotated (2).pdf", "annotated", "pdf"), "report-annotated.pdf");
    EXPECT_EQ(orvel::derivedName("/x/photo-no-background.jpg", "no-background", "jpg"), "photo-no-background.jpg");
    EXPECT_EQ(orvel::derivedName("/x/report-signed.pdf", "annotated", "pdf"), "report-signed-annotated.pdf");
    EXPECT_EQ(orvel::derivedName("/x/-annotated.pdf", "annotated", "pdf"), "-annotated-annotated.pdf");
    EXPECT_EQ(orvel::derivedName("/x/reannotated.pdf", "annotated", "pdf"), "reannotated-annotated.pdf");
    // Numbered suffixes name a place in a series.
    EXPECT_EQ(orvel::derivedName("/x/book-part1.pdf", "part1", "pdf"), "book-part1-part1.pdf");
}

} // namespace
