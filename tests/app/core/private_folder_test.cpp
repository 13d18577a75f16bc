/*
 * Checks which things at a path become a private folder and which are refused. Each case plants
 * something at the path, records what stands there without following links, makes the call and
 * compares. The cases share one temporary folder, so the link's target stays there for later cases
 * to watch as well.
 */
#include "core/private_folder.h"

#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvel;

namespace {

constexpr uid_t nobody = 65534;

struct Entry {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    bool link = false;
};

Entry entryAt(const QString& path)
{
    struct stat info { };
    // lstat reports on a link itself, where stat would report on its target. A path that doesn't
    // exist gives an entry of defaults, with exists false.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    return {true, mode_t(info.st_mode & 07777), info.st_uid, S_ISLNK(info.st_mode)};
}

bool makeFolder(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    // The umask narrows mkdir's mode, so chmod sets it exactly; with a umask of 077, 0755 would
    // otherwise become 0700 and the case wouldn't show any tightening.
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0;
}

class PrivateFolderTest : public orvel::testing::TempDirTest { };

// What stands at the path decides: a folder of this user's becomes 0700,
// anything someone else could see into or swap is refused and left alone.
TEST_F(PrivateFolderTest, MakesOrTightensOwnFoldersAndRefusesLinksFilesAndOthersFolders)
{
    const struct {
        const char* name;
        std::function<bool(const QString& at)> plant;
        bool made;
        bool needsRoot;
    } cases[] = {
        {"missing/deeper", [](const QString&) { return true; }, true, false},
        {"wide", [](const QString& at) { return makeFolder(at, 0755); }, true, false},
        {"link",
            [this](const QString& at) {
                return makeFolder(path("link-target"), 0755) && QFile::link(path("link-target"), at);
            },
            false, false},
        {"dangling", [this](const QString& at) { return QFile::link(path("nowhere"), at); }, false, false},
        {"file",
            [](const QString& at) {
                QFile file(at);
                // The file is already closed to others, so its permissions can't be the reason it
                // is refused.
                return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            },
            false, false},
        {"others",
            [](const QString& at) {
                return makeFolder(at, 0755) && ::chown(QFile::encodeName(at).constData(), nobody, nobody) == 0;
            },
            false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can hand a folder to another user; the case is skipped
        }
        const QString at = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.plant(at));
        const Entry before = entryAt(at);
        // Before the link case this target doesn't exist, and the two default entries compare
        // equal.
        const Entry targetBefore = entryAt(path("link-target"));

        EXPECT_EQ(makePrivateFolder(at), c.made);

        const Entry after = entryAt(at);
        if (c.made) {
            EXPECT_EQ(after.mode, mode_t(0700));
            EXPECT_EQ(after.owner, ::geteuid());
            EXPECT_FALSE(after.link);
        } else {
            EXPECT_EQ(after.exists, before.exists);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.owner, before.owner);
            EXPECT_EQ(after.link, before.link);
        }
        const Entry targetAfter = entryAt(path("link-target"));
        EXPECT_EQ(targetAfter.mode, targetBefore.mode); // a link never passes the chmod on
    }
    // The folders made on the way are private too.
    EXPECT_EQ(entryAt(path("missing")).mode, mode_t(0700));
    // The skip comes last, so the other cases have run their checks, though the test is reported
    // as skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder of another owner needs root to be made";
    }
}

} // namespace
