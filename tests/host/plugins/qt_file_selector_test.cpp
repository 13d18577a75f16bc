#include "plugins/qt_file_selector.h"

#include "support/run_task.h"
#include "visible_dialog.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <gtest/gtest.h>

using namespace orvel::host;

namespace {

QFileDialog* openDialog()
{
    return orvel::testing::visibleDialog<QFileDialog>();
}

class QtFileSelectorTest : public orvel::testing::TempDirTest {};

TEST_F(QtFileSelectorTest, OpenDialogAnswersTheChosenFileOrNothingWhenCancelled)
{
    QWidget window;
    QtFileSelector selector(&window);
    selector.useNativeDialogs = false;
    QFile f(path("a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    std::optional<QStringList> answer;
    selector.openFiles({"pdf"}, false, [&](QStringList files) { answer = files; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Files (*.pdf *.PDF)"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isEmpty());

    // The filter's name comes in the user's language.
    answer.reset();
    selector.openFilesNamed("Dateien", {"pdf"}, false, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Dateien (*.pdf *.PDF)"});
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));

    answer.reset();
    selector.openFiles({}, true, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->nameFilters().isEmpty() || dialog->nameFilters().first().contains("*"));
    dialog->setDirectory(tempDir.path());
    dialog->selectFile(path("a.pdf"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringList{path("a.pdf")});
}

// Right to left, the list of file types shows the name alone: the patterns
// after it would be drawn out of order ("(pdf *.PDF.*) الملفات").
TEST_F(QtFileSelectorTest, RightToLeftTheFileTypesShowTheNameAlone)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    const QString name = QString::fromUtf8("الملفات");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QApplication::setLayoutDirection(direction);
        bool answered = false;
        selector.openFilesNamed(name, {"pdf"}, false, [&](QStringList) { answered = true; });
        QFileDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->nameFilters(), QStringList{name + " (*.pdf *.PDF)"});
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(types);
        EXPECT_EQ(types->currentText(), direction == Qt::RightToLeft ? name : name + " (*.pdf *.PDF)");
        dialog->reject();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(QtFileSelectorTest, SaveDialogSuggestsTheNameAndCancelGivesNone)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    bool answered = false;
    std::optional<QString> target = QString("unset");
    selector.saveFile("Save a copy", "report.pdf", [&](std::optional<QString> chosen) {
        answered = true;
        target = chosen;
    });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Save a copy");
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
    EXPECT_EQ(target, std::nullopt);
}

TEST_F(QtFileSelectorTest, FolderDialogShowsFoldersOnlyAndAnswersTheChosenFolder)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    ASSERT_TRUE(QDir().mkpath(path("Papers")));
    std::optional<std::optional<QString>> answer;
    selector.openFolder("Add a folder", [&](std::optional<QString> chosen) { answer = chosen; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Add a folder");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);

    answer.reset();
    selector.openFolder("Add a folder", [&](std::optional<QString> chosen) { answer = chosen; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(path("Papers"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<QString>(path("Papers")));
}

TEST_F(QtFileSelectorTest, DialogsStartInTheDocumentsFolderThenInTheLastFolderUsed)
{
    // The user's folders, here: no user-dirs file, so documents is ~/Documents.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(tempDir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    ASSERT_TRUE(QDir().mkpath(path("Documents")));
    ASSERT_TRUE(QDir().mkpath(path("letters")));
    QFile f(path("letters/a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    std::optional<QStringList> answer;
    selector.openFiles({"pdf"}, false, [&](QStringList files) { answer = files; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("Documents"));
    dialog->setDirectory(path("letters"));
    dialog->selectFile(path("letters/a.pdf"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    ASSERT_EQ(*answer, QStringList{path("letters/a.pdf")});

    // The next open and save dialogs start where that file was.
    answer.reset();
    selector.openFiles({"pdf"}, true, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("letters"));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    bool saved = false;
    selector.saveFile("Save a copy", "report.pdf", [&](std::optional<QString>) { saved = true; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("letters"));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return saved; }));

    qputenv("HOME", home);
    if (config.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", config);
    }
}

} // namespace
