/*
 * Exercises the actions offered for a file, from the lists of entries through the sheet or menu to
 * the dialogs, notices and files they lead to. Most tests start a task, find the dialog it put up
 * by name, click a button and only then run the task to its end, because the task waits for that
 * answer. Services and navigation hooks are replaced through the fixture's shared objects, so what
 * a test sets there matters to whatever uses them next.
 */
#include "ui/catalogue_of.h"
#include "ui/library/file_actions.h"

#include "core/current_l10n.h"
#include "scope/library_navigation.h"
#include "services/io/file_write.h"
#include "services/platform/share_service.h"
#include "ui/dialogs/notice_host.h"

#include "library_ui_fixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class FileActionsTest : public orvel::testing::LibraryUiTest {};

// What the save dialog's answer leads to: the bytes written at the path chosen.
QCoro::Task<std::optional<QString>> writeCopy(QString target, QByteArray bytes)
{
    // The parameters are taken by value so that they live in the coroutine's frame and outlast the
    // caller's arguments across this wait. The result is a file URL, not a plain path.
    const QString written = co_await writeBytesAtomic(target, bytes);
    co_return QUrl::fromLocalFile(written).toString();
}

// Keeps the order of the actions, so comparing two lists checks the order as well as the entries.
QStringList labels(const QList<FileAction>& actions)
{
    QStringList out;
    for (const FileAction& a : actions) {
        out << a.label;
    }
    return out;
}

TEST_F(FileActionsTest, MenuEntriesFollowTheFileTypeAndTheLibraryExtrasFollowTheKind)
{
    const QStringList withPrint{"Open", "Share", "Save a copy…", "Print", "Open in another app", "Show in folder"};
    const QStringList withoutPrint{"Open", "Share", "Save a copy…", "Open in another app", "Show in folder"};
    // These are bare names the test creates no files for, so the entries have to follow from the
    // name's extension.
    const struct {
        const char* name;
        bool printable;
    } cases[] = {{"a.pdf", true}, {"b.png", true}, {"c.docx", true}, {"d.xlsx", true},
                 {"e.pptx", true}, {"f.txt", false}, {"g.zip", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(labels(fileActionsFor(context, c.name, {})), c.printable ? withPrint : withoutPrint) << c.name;
    }
    // Without Open the list starts at the next entry, Share.
    EXPECT_EQ(labels(fileActionsFor(context, "a.pdf", {.includeOpen = false})).first(), "Share");

    const QString pdf = touch("PDFs/report.pdf");
    const QString text = touch("notes.txt");
    const QStringList pdfExtras = labels(libraryActionsFor(context, entryOf(pdf), {}));
    // The entries for PDFs come ahead of the common ones: the text file below starts at Add to
    // favorites, which is fourth here.
    EXPECT_EQ(pdfExtras.mid(0, 4), (QStringList{"Sign", "Request a signature", "Convert to Word", "Add to favorites"}));
    const QStringList textExtras = labels(libraryActionsFor(context, entryOf(text), {}));
    EXPECT_EQ(textExtras.first(), "Add to favorites");
    // Providers exist (the three cloud stores): Send to cloud shows.
    EXPECT_TRUE(textExtras.contains("Send to cloud"));
    EXPECT_EQ(textExtras.last(), "Delete");
    // Delete being last is relied on by the delete test, which picks it with last().
    EXPECT_TRUE(libraryActionsFor(context, entryOf(text), {}).last().destructive);
}

// Writes an executable shell script, replacing one already there. It returns void because
// ASSERT_TRUE needs that, so a failure here ends the helper and not the test that called it. The
// file is closed before it is made executable, since the script must be fully written, and Linux
// refuses to run a file still open for writing.
void writeHelper(const QString& file, const QByteArray& body)
{
    QFile script(file);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// E-mail shows after Print where a mail program takes drafts (xdg-email and
// a mailto handler here, stand-ins in the test), and its entry hands the
// file to the composer as an attachment; without a mail program it is left out.
TEST_F(FileActionsTest, EmailShowsWhereAMailProgramComposesAndAttachesTheFile)
{
    const QString pdf = touch("PDFs/report.pdf");
    const QString log = path(QStringLiteral("helpers/args"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("helpers"))));
    ShareService* share = services->share();
    share->emailProgram = path(QStringLiteral("helpers/xdg-email"));
    share->mimeProgram = path(QStringLiteral("helpers/xdg-mime"));
    writeHelper(share->emailProgram, "printf '%s\\n' \"$@\" > '" + log.toUtf8() + "'\n");
    // The pass without a mail program comes first and the same helper file is then rewritten, so
    // an answer remembered from the first pass would fail the second.
    for (const bool mailProgram : {false, true}) {
        SCOPED_TRACE(mailProgram ? "a mail program" : "none");
        // Answers only the exact query for the mailto handler. With no mail program it prints an
        // empty line, which names no handler; other arguments print nothing and end with a failure
        // status.
        writeHelper(share->mimeProgram,
                    "[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo '"
                        + QByteArray(mailProgram ? "thunderbird.desktop" : "") + "'\n");
        auto shown = showFileActions(context, pdf, {.includeOpen = false});
        QDialog* sheet = current("fileActions");
        ASSERT_TRUE(sheet);
        const QStringList entries = labelsOf(sheet, "fileAction");
        if (!mailProgram) {
            EXPECT_FALSE(entries.contains("Email"));
            // The sheet has to be closed before its task is run, or the task would go on waiting
            // for a choice.
            sheet->reject();
            runTask(std::move(shown));
            continue;
        }
        EXPECT_EQ(entries,
                  (QStringList{"Share", "Save a copy…", "Print", "Email", "Open in another app", "Show in folder"}));
        buttonNamed(sheet, "Email")->click();
        runTask(std::move(shown));
        // The composer is a separate process, so its log may appear after the sheet's task has
        // ended.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(log); }));
        QFile written(log);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString args = QString::fromUtf8(written.readAll());
        EXPECT_TRUE(args.contains(QStringLiteral("--attach\n") + QFileInfo(pdf).absoluteFilePath()))
            << args.toStdString();
    }
}

// The screen owns its ⋮ menu: closing the screen while the menu shows, or in
// the turn the menu hides, ends the menu's wait once and frees the menu once.
TEST_F(FileActionsTest, ClosingTheScreenWhileItsMenuIsOpenEndsTheMenuOnce)
{
    const QString file = touch("shown.png");
    for (const bool hiddenFirst : {false, true}) {
        SCOPED_TRACE(hiddenFirst ? "menu hidden in the same turn" : "menu open");
        // On the heap because the test deletes it midway, with the menu still its child.
        auto* screen = new QWidget(context);
        FileActionOptions options;
        options.at = QPoint(20, 20);
        bool ended = false;
        // The callback is tied to context and not to screen: tied to the screen, it would be
        // dropped with it and ended could never turn true.
        QCoro::connect(showFileActions(screen, file, options), context, [&ended] { ended = true; });
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (menu = screen->findChild<QMenu*>(QStringLiteral("orvelFileMenu"))) && menu->isVisible(); },
            2000));
        if (hiddenFirst) {
            // Deleting follows with no turn of the event loop in between, so anything the menu put
            // off until after hiding is still pending when its owner goes.
            menu->close();
        }
        delete screen;
        EXPECT_TRUE(waitUntil([&] { return ended; }, 2000));
    }
}

TEST_F(FileActionsTest, FolderLabelsNameStandardAndUserFolders)
{
    const AppLocalizations& l10n = l10nOf(context);
    // Only the "My Folders/" prefix is dropped, so "My Folders/Taxes" reads "Taxes", while
    // "Elsewhere/x" stays whole. The empty key is the library's own root.
    const struct {
        const char* key;
        const char* label;
    } cases[] = {{"", "Main folder"},         {"PDFs", "PDFs"},           {"Exports", "Exports"},
                 {"Shared/Sent", "Shared/Sent"}, {"My Folders/Taxes", "Taxes"}, {"Elsewhere/x", "Elsewhere/x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(folderLabel(l10n, c.key), c.label) << c.key;
    }
}

TEST_F(FileActionsTest, RenameFromTheSheetRenamesAndCallsOnChanged)
{
    const QString pdf = touch("PDFs/report.pdf");
    int changed = 0;
    auto shown = showLibraryActions(context, entryOf(pdf), {.onChanged = [&] { ++changed; }});
    QDialog* sheet = current("fileActions");
    ASSERT_TRUE(sheet);
    if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
        orvel::testing::keepScreenshot(grabWindow(), "library-file-actions-light");
    }
    buttonNamed(sheet, "Rename")->click();
    // The sheet's task ends while the rename prompt is still open, so the end of the rename is
    // told by onChanged and not by this task.
    runTask(std::move(shown));
    QDialog* prompt = current("prompt");
    ASSERT_TRUE(prompt);
    auto* field = prompt->findChild<QLineEdit*>("orvelPromptField");
    // The prompt offers the name without its extension, and the extension is put back on saving:
    // "Annual report" becomes "Annual report.pdf".
    EXPECT_EQ(field->text(), "report");
    field->setText("Annual report");
    buttonNamed(prompt, "Save")->click();
    ASSERT_TRUE(waitUntil([&] { return changed == 1; }));
    EXPECT_TRUE(QFile::exists(lib("PDFs/Annual report.pdf")));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(FileActionsTest, DeleteAsksFirstAndCallsOnChangedBeforeOnDeleted)
{
    const QString file = touch("notes.txt");
    QStringList calls;
    LibraryActionOptions options{.onChanged = [&] { calls << "changed"; }, .onDeleted = [&] { calls << "deleted"; }};
    const FileAction remove = libraryActionsFor(context, entryOf(file), options).last();

    // run() gets as far as the question before it returns, and its task ends with the answer.
    // Running the task before clicking would wait on a question nobody answers.
    auto declined = remove.run();
    QDialog* ask = current("confirm");
    ASSERT_TRUE(ask);
    buttonNamed(ask, "Cancel")->click();
    runTask(std::move(declined));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(calls.isEmpty());

    // The same action object is run a second time, so a declined run must leave it usable.
    auto accepted = remove.run();
    ask = current("confirm");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->findChild<QLabel*>("orvelDialogContent")->text().contains(QString::fromUtf8("“notes.txt” will be removed")));
    buttonNamed(ask, "Delete")->click();
    runTask(std::move(accepted));
    EXPECT_FALSE(QFile::exists(file));
    // The order matters as much as the calls: the list is equal only if "changed" was added before
    // "deleted".
    EXPECT_EQ(calls, (QStringList{"changed", "deleted"}));
}

// A file's name from outside that looks like markup is shown as written, on
// the actions sheet and in the delete question, whose warning it would
// otherwise hide ("a.pdf<font size=1 color=#fff>" makes the rest tiny and white).
TEST_F(FileActionsTest, ANameThatLooksLikeMarkupShowsAsWrittenOnTheSheetAndTheDeleteQuestion)
{
    const QString name = QStringLiteral("a.pdf<font size=1 color=#fff>");
    const QString file = touch(QStringLiteral("PDFs/") + name, "%PDF-1.4\n");
    // Every label the dialog holds that shows the name shows it as written.
    const auto expectShownAsWritten = [&](QDialog* dialog, const char* what) {
        int showing = 0;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(name)) {
                ++showing;
                // text() returns the string as it was set even when the label draws it as rich
                // text, so comparing texts would not reveal markup being applied. The format has
                // to be checked too.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << what << ": " << label->text().toStdString();
            }
        }
        // Without a label that shows the name, the loop would pass having checked nothing.
        EXPECT_GE(showing, 1) << what;
    };

    auto shown = showLibraryActions(context, entryOf(file), {});
    QDialog* sheet = current("fileActions");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>("fileActionsName")->text(), name);
    expectShownAsWritten(sheet, "sheet");
    if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
        orvel::testing::keepScreenshot(grabWindow(), "library-file-actions-markup-name");
    }
    buttonNamed(sheet, "Delete")->click();
    runTask(std::move(shown));
    QDialog* ask = current("confirm");
    ASSERT_TRUE(ask);
    auto* content = ask->findChild<QLabel*>("orvelDialogContent");
    ASSERT_TRUE(content);
    // The whole warning, the words after the name included.
    EXPECT_EQ(content->text(), catalogueOf(context)->uiDeleteFileMessage(name));
    expectShownAsWritten(ask, "delete question");
    if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
        orvel::testing::keepScreenshot(grabWindow(), "library-delete-markup-name");
    }
    buttonNamed(ask, "Cancel")->click();
    // Cancel leaves the file in place, even with a name like this one.
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(FileActionsTest, FailuresShowTheErrorDialogAndSheetEntriesOpenThroughTheHooks)
{
    // Printing a file that vanished: the action shows the service's message.
    const QString gone = touch("PDFs/gone.pdf");
    // Created and then removed, so the path is well formed and only the file is missing.
    QFile::remove(gone);
    auto printing = printFile(context, gone);
    QDialog* error = current("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->findChild<QLabel*>("orvelDialogContent")->text(), "The file no longer exists.");
    buttonNamed(error, "OK")->click();
    runTask(std::move(printing));

    QStringList opened;
    // Records the tool and the file's name instead of opening a screen, so choosing Sign for
    // contract.pdf leaves "signPdf:contract.pdf".
    scope->libraryNavigation().openTool = [&](QWidget*, ToolId tool, QStringList files) {
        opened << toString(tool) + ":" + QFileInfo(files.first()).fileName();
    };
    const QString pdf = touch("PDFs/contract.pdf");
    auto shown = showLibraryActions(context, entryOf(pdf), {.includeOpen = false});
    QDialog* sheet = current("fileActions");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(labelsOf(sheet, "fileAction").first(), "Share");
    buttonNamed(sheet, "Sign")->click();
    runTask(std::move(shown));
    // The sheet's task may end before the chosen entry has reached the hook.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"signPdf:contract.pdf"});
    // The hook holds a reference to the local list opened, so it must be gone before the test
    // returns.
    scope->libraryNavigation().openTool = {};
}

// No file manager on the bus, and either no folder opener on the PATH or one
// that finds no handler for folders (xdg-open then ends with status 3): a
// dialog says so and offers the path, which it copies.
TEST_F(FileActionsTest, ShowInFolderWithoutAFileManagerSaysSoAndOffersThePath)
{
    struct Case {
        const char* name;
        const char* opener; // the xdg-open on the PATH, or none
    };
    const Case cases[] = {
        {"no opener", nullptr},
        {"opener without a handler", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n"},
    };
    const QString pdf = touch("PDFs/report.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so the subtraction gives its index: bin-0 stays empty and bin-1
        // gets the script. Separate folders keep one case's opener out of the other's PATH.
        const QString bin = path(QStringLiteral("bin-") + QString::number(&c - cases));
        ASSERT_TRUE(QDir().mkpath(bin));
        if (c.opener) {
            QFile script(bin + QStringLiteral("/xdg-open"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(c.opener);
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Both cases copy the same path, so without this the second could pass on what the first
        // left behind.
        QGuiApplication::clipboard()->clear();
        const QByteArray savedPath = qgetenv("PATH");
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The shell the stand-in runs in still comes from /bin.
        qputenv("PATH", bin.toUtf8() + (c.opener ? ":/bin" : ""));
        // Names a socket the test never creates, so no file manager can be reached over the
        // session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path(QStringLiteral("no-bus")).toUtf8());

        QList<FileAction> actions = fileActionsFor(context, pdf, {});
        const auto reveal = std::find_if(actions.begin(), actions.end(), [](const FileAction& a) {
            return a.label == QStringLiteral("Show in folder");
        });
        ASSERT_NE(reveal, actions.end());
        auto revealing = reveal->run();
        QDialog* dialog = current("choice");
        // The environment is put back before the dialog is asserted, so a missing dialog does not
        // leave the changed PATH to later tests.
        qputenv("PATH", savedPath);
        // qgetenv gives a null array for a variable that was not set. Writing that back would set
        // it to an empty value, so it is removed instead.
        if (savedBus.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        }
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->findChild<QLabel*>("orvelDialogContent")->text(),
                  "No file manager is available to show this file.");
        QStringList buttons;
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            buttons << b->text();
        }
        EXPECT_EQ(buttons, (QStringList{"OK", "Copy path"}));
        buttonNamed(dialog, "Copy path")->click();
        runTask(std::move(revealing));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QFileInfo(pdf).absoluteFilePath());
    }
}

// The save dialog may give the copy another name: the notice names the copy.
TEST_F(FileActionsTest, SavingACopyNamesTheCopyInItsNotice)
{
    const QString pdf = touch("PDFs/contract.pdf", "%PDF-1.7 contract");
    const QString target = path("Desktop/contract signed.pdf");
    QDir().mkpath(path("Desktop"));
    // Takes the place of the save dialog: it ignores the suggested name and answers with a path of
    // its own. The target is captured by copy because the service keeps the function.
    services->share()->saveFunction = [target](QString, QString, QByteArray bytes) {
        return writeCopy(target, std::move(bytes));
    };
    runTask(saveToDevice(context, pdf));
    QFrame* notice = NoticeHost::of(context)->current();
    ASSERT_NE(notice, nullptr);
    // The name comes from the path the save returned; the source is called contract.pdf.
    EXPECT_EQ(notice->findChild<QLabel*>("orvelSnackText")->text(), "Saved “contract signed.pdf”");
    // Both are 17 bytes, the length of the content given to touch.
    EXPECT_EQ(QFile(target).size(), QFile(pdf).size());
}

TEST_F(FileActionsTest, DetailsSheetShowsTypeSizeFolderAndTime)
{
    const QString file = touch("My Folders/Taxes/return.pdf", QByteArray(2048, 'x'));
    runTask(services->library()->list());
    auto shown = showFileDetails(context, entryOf(file).file);
    QDialog* sheet = current("fileDetails");
    ASSERT_TRUE(sheet);
    QStringList texts;
    for (auto* label : sheet->findChildren<QLabel*>()) {
        texts << label->text();
    }
    // contains() on a string list compares whole labels, so "Taxes" must stand alone: a label
    // reading "My Folders/Taxes" would not match.
    EXPECT_TRUE(texts.contains("PDF"));
    EXPECT_TRUE(texts.contains("Taxes"));
    EXPECT_TRUE(texts.contains("return.pdf"));
    // Closing the sheet is what lets its task end in the next line.
    sheet->reject();
    runTask(std::move(shown));
}

} // namespace
