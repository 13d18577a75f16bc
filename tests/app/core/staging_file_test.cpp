/*
 * Builds staging paths for overlong target names and checks each result as text, then creates the
 * file, so the real file system has its say too. The names mix characters of different widths,
 * because the limit counts bytes while a QString counts UTF-16 units.
 */
#include "core/staging_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvel;

namespace {

// A long target name is shortened for its staging name: the result must still
// fit one path component, be hidden beside the target, and never cut a
// character in half.
TEST(StagingFileTest, ALongTargetNameIsShortenedToWholeCharacters)
{
    struct Case {
        const char* what;
        QString name;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, a surrogate pair
    const QString cjk = QString::fromUtf8("\xE6\x96\x87");        // U+6587
    // In UTF-8 the first name takes 80 * 4 + 4 = 324 bytes and the third 100 * 3 + 5 = 305. The
    // leading "a" moves the pairs to odd positions, where a cut at an even index splits one. The
    // last name fits by itself, but a dot and ".part" would make it 1 + 250 + 5 = 256.
    const Case cases[] = {
        {"emoji", emoji.repeated(80) + QStringLiteral(".pdf")},
        {"emoji after an odd prefix", QStringLiteral("a") + emoji.repeated(80)},
        {"cjk", cjk.repeated(100) + QStringLiteral(".docx")},
        {"latin", QString(250, QLatin1Char('x'))},
    };
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = QDir(dir.path()).filePath(c.name);
        const QString staging = uniqueStagingPath(target);
        const QString name = QFileInfo(staging).fileName();
        EXPECT_EQ(QFileInfo(staging).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_TRUE(name.startsWith(QLatin1Char('.')));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".part")));
        EXPECT_LE(QFile::encodeName(name).size(), 255);
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name.at(i).isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) << i;
                // Steps over the low half just checked, so a low surrogate met by the other branch
                // has no partner.
                ++i;
            } else {
                ASSERT_FALSE(name.at(i).isLowSurrogate()) << i;
            }
        }
        const int fd = createStagingFile(staging, 0600);
        ASSERT_GE(fd, 0) << staging.toStdString();
        ::close(fd);
        EXPECT_TRUE(QFile::remove(staging));
    }
}

} // namespace
