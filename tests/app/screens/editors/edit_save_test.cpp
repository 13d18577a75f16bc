#include "app/screens/editors/editor_fixture.h"

#include "screens/shell/incoming_shares.h"
#include "services/platform/incoming_view_service.h"

#include <QThread>

namespace {

using namespace orvel;
using orvel::testing::waitUntil;

// A file handed in from outside (the command line, a later start) is edited
// in Orvel's copy and saved back to where it came from.
class WriteBackTest : public orvel::testing::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Their Folder")));
        original = path(QStringLiteral("Their Folder/Their Notes.txt"));
        QFile out(original);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Hello\n");
    }

    // Hands original in, opens the editor from the viewer and types "x".
    TextEditorScreen* editHandedIn()
    {
        auto* incoming = app->findChild<IncomingShares*>();
        EXPECT_NE(incoming, nullptr);
        if (!incoming) {
            return nullptr;
        }
        incoming->onFiles({original});
        EditActionBar* bar = waitForBar(60000);
        if (!bar) {
            return nullptr;
        }
        click(bar->button(QStringLiteral("bar-edit")));
        auto* editor = waitForTop<TextEditorScreen>();
        if (!editor) {
            return nullptr;
        }
        waitUntil([&] { return editor->viewState() != TextEditorScreen::ViewState::opening; }, 10000);
        editor->startEdit(0);
        typeInto(editor, QStringLiteral("x"));
        return editor;
    }

    void saveToOriginal(TextEditorScreen* editor)
    {
        editor->requestSave();
        auto* sheet = waitForTop<SaveSheet>();
        ASSERT_NE(sheet, nullptr);
        // Outside the library: the original or a new file, never "over this file".
        EXPECT_EQ(control(QStringLiteral("save-over")), nullptr);
        ASSERT_NE(control(QStringLiteral("save-original")), nullptr);
        click(control(QStringLiteral("save-original")));
        EXPECT_EQ(sheet->target(), SaveTarget::original);
        click(control(QStringLiteral("save-confirm")));
    }

    QString original;
};

TEST_F(WriteBackTest, SavingToTheOriginalWritesTheEditsWhereTheFileCameFrom)
{
    TextEditorScreen* editor = editHandedIn();
    ASSERT_NE(editor, nullptr);
    const QString copy = editor->file();
    EXPECT_NE(copy, original);
    ASSERT_TRUE(services->incomingView()->sourceOf(copy).has_value());
    saveToOriginal(editor);
    ASSERT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 10000));
    EXPECT_EQ(readAll(original), QByteArray("Hellox\n"));
    EXPECT_EQ(readAll(copy), QByteArray("Hellox\n"));
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Saved to the original Their Notes.txt"); }, 5000))
        << snackText().toStdString();
}

TEST_F(WriteBackTest, AnOriginalAnotherProgramChangedMeanwhileKeepsTheirVersion)
{
    TextEditorScreen* editor = editHandedIn();
    ASSERT_NE(editor, nullptr);
    QThread::msleep(20);
    {
        QFile out(original);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("Their version\n");
    }
    saveToOriginal(editor);
    QPushButton* asNew = waitForDialogButton(QStringLiteral("Save as a new file"));
    ASSERT_NE(asNew, nullptr);
    EXPECT_EQ(readAll(original), QByteArray("Their version\n"));
    click(asNew);
    ASSERT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 10000));
    EXPECT_EQ(readAll(original), QByteArray("Their version\n"));
    const QString saved = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("Their Notes (edited).txt"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(readAll(saved), QByteArray("Hellox\n"));
}

} // namespace
