/*
 * Drives saves in the text editor from opening a file to comparing the bytes on disk. The
 * write-back tests hand in a file from outside the library, type one letter and pick the original
 * as the target; the last test saves a library file as a new one while the copy to a picked place
 * fails. Navigation and saving go on in the event loop, so the tests wait for a screen, dialog or
 * message before they touch it.
 */
#include "app/screens/editors/editor_fixture.h"

#include "core/app_exception.h"
#include "screens/shell/incoming_shares.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/share_service.h"
#include "ui/dialogs/dialog_overlay.h"

#include <QLabel>
#include <QThread>

namespace {

using namespace orvel;
using orvel::testing::waitUntil;

// A file handed in from outside (the command line, a later start) is edited
// in Orvel's copy and saved back to where it came from.
class WriteBackTest : public orvel::testing::EditorTest {
protected:
    // The stream closes when out goes out of scope, so the six bytes are on disk before a test
    // hands the file in. A fatal failure here keeps the test body from running.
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
        // ASSERT cannot be used in a method that returns a pointer, so a missing part comes back
        // as null and the calling test asserts on it.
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
        // typeInto needs the field of a running edit, so editing starts first. The letter lands at
        // the end of that field but before the line break, which turns Hello into Hellox.
        editor->startEdit(0);
        typeInto(editor, QStringLiteral("x"));
        return editor;
    }

    // An ASSERT that fails in here leaves only this helper; the calling test goes on with its next
    // line.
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
    // Kept by value, because the path is still needed once the editor has closed.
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

// The save finds the original changed since it was handed in, leaves it alone and asks. The edits
// then go to a new file in the library root.
TEST_F(WriteBackTest, AnOriginalAnotherProgramChangedMeanwhileKeepsTheirVersion)
{
    TextEditorScreen* editor = editHandedIn();
    ASSERT_NE(editor, nullptr);
    // Puts time between the hand-in and the other write, so the file's modification time can
    // differ.
    QThread::msleep(20);
    {
        QFile out(original);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("Their version\n");
    }
    saveToOriginal(editor);
    QPushButton* asNew = waitForDialogButton(QStringLiteral("Save as a new file"));
    ASSERT_NE(asNew, nullptr);
    // Read while the dialog is still unanswered: the save itself held back, whatever the user
    // chooses next.
    EXPECT_EQ(readAll(original), QByteArray("Their version\n"));
    click(asNew);
    ASSERT_TRUE(waitUntil([&] { return !topContent<TextEditorScreen>(); }, 10000));
    EXPECT_EQ(readAll(original), QByteArray("Their version\n"));
    const QString saved = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("Their Notes (edited).txt"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(readAll(saved), QByteArray("Hellox\n"));
}

// The co_return is never reached, but it makes this a coroutine: the exception is kept in the task
// and comes out where the task is awaited. Without it the call itself would throw.
QCoro::Task<std::optional<QString>> unwritablePlace()
{
    throw AppException(QStringLiteral("That folder cannot be written."));
    co_return std::nullopt;
}

// A file saved as a new one is also copied to a place the user picks; a copy
// that fails there is told, and the file saved in the library stays.
class SaveAsNewTest : public orvel::testing::EditorTest {};

TEST_F(SaveAsNewTest, ACopyThatFailsAtThePickedPlaceIsToldAndTheLibraryFileStays)
{
    services->share()->saveFunction = [](QString, QString, QByteArray) { return unwritablePlace(); };
    const QString file = libraryFile(QStringLiteral("Memo.txt"), "Hello\n");
    opening = openFile(QPointer<QWidget>(navigator()), file);
    EditActionBar* bar = waitForBar(60000);
    ASSERT_NE(bar, nullptr);
    click(bar->button(QStringLiteral("bar-edit")));
    auto* editor = waitForTop<TextEditorScreen>();
    ASSERT_NE(editor, nullptr);
    waitUntil([&] { return editor->viewState() != TextEditorScreen::ViewState::opening; }, 10000);
    editor->startEdit(0);
    typeInto(editor, QStringLiteral("x"));
    editor->stopEditing();
    editor->requestSave();
    auto* sheet = waitForTop<SaveSheet>();
    ASSERT_NE(sheet, nullptr);
    // Nothing was picked, so this is the target the sheet starts with for this file.
    ASSERT_EQ(sheet->target(), SaveTarget::newFile);
    click(control(QStringLiteral("save-confirm")));

    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QStringLiteral("error"); }, 10000));
    auto* content = overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->text().contains(QStringLiteral("That folder cannot be written.")))
        << content->text().toStdString();
    const QString saved = QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("Memo (edited).txt"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(readAll(saved), QByteArray("Hellox\n"));
}

} // namespace
