// The removal of the temporary folders that engine processes which no longer
// run left behind.
#include "convert/external_tool.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace orvel {
namespace {

using namespace orvel::testing;
using orvel::engine::removeStaleConverterFolders;

// A process id that surely runs no longer: a child that has been reaped.
qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class ConverterFolders : public TempDirTest {};

TEST_F(ConverterFolders, OnlyFoldersOfEndedProcessesGoAndLinksAreNotFollowed)
{
    const QString dead = QStringLiteral("orvel-engine-%1-a1b2c3").arg(deadPid());
    const QString alive = QStringLiteral("orvel-engine-%1-d4e5f6").arg(::getpid());
    const QStringList kept = {alive, QStringLiteral("orvel-engine-x-1"), QStringLiteral("orvel-engine-12"),
                              QStringLiteral("other-%1-1").arg(deadPid())};
    QDir base(path("tmp"));
    ASSERT_TRUE(base.mkpath(dead + QStringLiteral("/run-1/profile/user")));
    QFile left(base.filePath(dead + QStringLiteral("/run-1/profile/user/registrymodifications.xcu")));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("<x/>");
    left.close();
    for (const QString& name : kept)
        ASSERT_TRUE(base.mkpath(name));
    // A link named like a dead process's folder is never followed into its target.
    ASSERT_TRUE(base.mkpath(QStringLiteral("target")));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("target")),
                            base.filePath(QStringLiteral("orvel-engine-%1-link").arg(deadPid()))));
    QFile inTarget(base.filePath(QStringLiteral("target/keep.txt")));
    ASSERT_TRUE(inTarget.open(QIODevice::WriteOnly));
    inTarget.close();

    EXPECT_EQ(removeStaleConverterFolders(QFile::encodeName(base.path()).toStdString()), 1);

    EXPECT_FALSE(base.exists(dead));
    for (const QString& name : kept)
        EXPECT_TRUE(base.exists(name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(base.filePath(QStringLiteral("target/keep.txt"))));
}

} // namespace
} // namespace orvel
