/*
 * Checks which dropped URLs are taken: an existing local file is kept, while a folder, a path with
 * nothing behind it and a web address are left out.
 */
#include "plugins/qt_file_drop.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace orvel::host;

namespace {

class QtFileDropTest : public orvel::testing::TempDirTest {};

TEST_F(QtFileDropTest, OnlyExistingLocalFilesAreDropped)
{
    QFile f(path("a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QDir().mkpath(path("folder"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(path("a.pdf")), QUrl::fromLocalFile(path("folder")),
                              QUrl::fromLocalFile(path("gone.pdf")), QUrl("https://example.invalid/b.pdf")};
    EXPECT_EQ(QtFileDrop::droppableFiles(urls), QStringList{path("a.pdf")});
    // A drop of nothing but folders gives an empty list.
    EXPECT_TRUE(QtFileDrop::droppableFiles({QUrl::fromLocalFile(path("folder"))}).isEmpty());
}

} // namespace
