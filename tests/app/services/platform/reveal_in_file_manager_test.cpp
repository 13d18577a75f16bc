#include "services/platform/reveal_in_file_manager.h"

#include "services/platform/no_file_manager_error.h"

#include "support/private_session_bus.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(RevealCommandTest, SelectsTheQuotedWindowsPath)
{
    struct Case {
        const char* path;
        const char* argument;
    };
    // Slashes become backslashes, and the quotes enclose just the path, not the /select switch.
    // Commas and spaces stay as they are inside the quotes, and a network path keeps its two
    // leading backslashes.
    const Case cases[] = {
        {"C:/Users/a/Documents/x.pdf", "/select,\"C:\\Users\\a\\Documents\\x.pdf\""},
        {"C:\\Users\\a b\\My Docs\\x y.pdf", "/select,\"C:\\Users\\a b\\My Docs\\x y.pdf\""},
        {"D:/in, out/report,final.pdf", "/select,\"D:\\in, out\\report,final.pdf\""},
        {"\\\\server/share/it's.pdf", "/select,\"\\\\server\\share\\it's.pdf\""},
    };
    for (const Case& c : cases) {
        const auto command = revealCommand(QString::fromUtf8(c.path));
        ASSERT_TRUE(command.has_value()) << c.path;
        EXPECT_EQ(command->program, QStringLiteral("C:\\Windows\\explorer.exe"));
        EXPECT_EQ(command->argument, QString::fromUtf8(c.argument));
    }
}

// The folder is given with a trailing slash, which must not be doubled: D:/WINNT/ leads to
// D:\WINNT\explorer.exe.
TEST(RevealCommandTest, ProgramComesFromTheWindowsFolder)
{
    EXPECT_EQ(revealCommand(QStringLiteral("C:/x.pdf"), QStringLiteral("D:/WINNT/"))->program,
              QStringLiteral("D:\\WINNT\\explorer.exe"));
}

TEST(RevealCommandTest, PathsWindowsCannotNameGiveNothing)
{
    // A double quote would close the quoted argument early and turn the rest into further text on
    // the command line. Windows file names can hold neither quotes nor line breaks, so such paths
    // yield no command at all.
    for (const char* path : {"", "C:/a\"b.pdf", "C:/a\" & calc.exe & \".pdf", "C:/a\nb.pdf"}) {
        EXPECT_FALSE(revealCommand(QString::fromUtf8(path)).has_value()) << path;
    }
}

TEST(RevealUrisTest, OneEncodedFileUri)
{
    // The space becomes %20 and the hash %23, since a bare hash would start a URL fragment and cut
    // the name short. The quote, semicolon, dollar sign and brackets may stay literal.
    EXPECT_EQ(revealUris(QStringLiteral("/tmp/a b/#1 it's;$(x).pdf")),
              QStringList{QStringLiteral("file:///tmp/a%20b/%231%20it's;$(x).pdf")});
    // A relative path is resolved against the current directory first, because a file URI needs an
    // absolute one.
    EXPECT_EQ(revealUris(QStringLiteral("rel/x.pdf")),
              QStringList{QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("rel/x.pdf")))
                              .toString(QUrl::FullyEncoded)});
}

// A file manager on a private session bus that records what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, so the size counts the requests and each entry holds that request's
    // URIs.
    QList<QStringList> shown;

public slots:
    // Qt derives the D-Bus signature from the slot's parameters, so the unused startup id must
    // stay for the call to match.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

using orvel::testing::PrivateBus;

TEST_F(PrivateBus, AsksTheFileManagerToShowTheFile)
{
    FakeFileManager manager;
    QDBusConnection server = connect(QStringLiteral("reveal-server"));
    ASSERT_TRUE(server.isConnected());
    // The object is exported before the service name is claimed, so a client that sees the name
    // also finds the object.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const QString file = path(QStringLiteral("my report, final.pdf"));
    orvel::testing::runTask(revealInFileManager(file, connect(QStringLiteral("reveal-client"))));
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(manager.shown.at(0), revealUris(file));
}

// Without a file manager on the bus the folder goes to the desktop's default
// handler, here a stand-in xdg-open that records its arguments.
TEST_F(PrivateBus, WithoutAFileManagerOpensTheFolder)
{
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString record = path(QStringLiteral("opened.txt"));
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes the argument count and the first argument on separate lines. The shell's %s is left
    // alone by arg(), which replaces numbered markers such as %1.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + savedPath);

    // If a shell ever evaluated this name, the embedded command would create a file called x,
    // which the last check looks for.
    const QString folder = path(QStringLiteral("a b; $(touch x)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    orvel::testing::runTask(revealInFileManager(folder + QStringLiteral("/f.pdf"), connect(QStringLiteral("reveal-client"))));
    // The opener may still be running when the task ends. Size is tested instead of existence
    // because the shell creates the redirected file empty before printf fills it.
    const bool opened = orvel::testing::waitUntil([&] { return QFile(record).size() > 0; });
    qputenv("PATH", savedPath);
    ASSERT_TRUE(opened);
    QFile result(record);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // A count of 1 shows that the spaces and the semicolon did not split the path.
    EXPECT_EQ(lines.at(0), QStringLiteral("1"));
    EXPECT_EQ(QUrl(lines.at(1)).toLocalFile(), folder);
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

// An opener that finds no handler for folders ends with status 3, as xdg-open
// does: that is a failure the caller hears of, with the path it could not show.
TEST_F(PrivateBus, AnOpenerWithoutAHandlerIsNoFileManager)
{
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":/bin");
    const QString file = path(QStringLiteral("f.pdf"));
    // Stays empty when nothing is thrown, so the comparison at the end also fails if the error
    // never comes.
    std::optional<QString> unshown;
    try {
        orvel::testing::runTask(revealInFileManager(file, connect(QStringLiteral("reveal-client"))));
    } catch (const NoFileManagerError& error) {
        unshown = error.path();
        EXPECT_EQ(error.text(), QStringLiteral("No file manager is available to show this file."));
    }
    qputenv("PATH", savedPath);
    EXPECT_EQ(unshown, std::optional<QString>(QFileInfo(file).absoluteFilePath()));
}

} // namespace
} // namespace orvel

#include "reveal_in_file_manager_test.moc"
