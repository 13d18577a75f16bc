// The quick PDF tools as a user meets them: opened through openTool on the
// whole window, files handed over or picked in the file dialog, the start
// button pressed, a real job on the real engine, the done sheet and the
// files that landed in the library.
#include "ui/catalogue_of.h"
#include "app/services/office/office_fixture.h"
#include "app/ui/flow/flow_fixture.h"
#include "core/invalid_input_error.h"

#include "core/plugin_registry.h"
#include "core/theme_controller.h"
#include "l10n/app_localizations.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/pdf/quick_pdf_tool_screen.h"
#include "services/pdf/pdf_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/info_row.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/recent_row.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_controller.h"

#include "support/numbered_pdf.h"

#include <algorithm>

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QToolButton>

using namespace orvel;
using namespace orvel::testing;

namespace {

// The run's summary as an English screen says it.
QString summaryOf(const QuickPdfResult& outcome)
{
    // Looks up the English catalogue directly, so the text does not depend on the locale the app
    // runs in. A result without a phrase gives an empty string.
    const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    return outcome.summaryPhrase ? outcome.summaryPhrase(*english) : QString();
}

// Plays the user at the file dialog: answers with the files set beforehand.
class ChoosingSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Read when the timer in openFiles fires, not when the dialog is asked for. It stays set after
    // a pick, so a test assigns a new list before the next pick.
    QStringList answer;

    // Ignores the filter and the multiple flag it is given. That lets a test hand back a file the
    // filter would have hidden, such as a .txt for a PDF tool.
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        // Answers from the event loop rather than inside the call, as a real dialog would. With
        // the selector as the timer's context, a pending answer is dropped if the selector is
        // destroyed first.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    // Behaves like a user who cancels the save dialog: no path, given at once.
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// Holds the steps the tests share: open() brings a tool's screen to the top, run() presses start
// and waits for the end, and currentDialog() with press() answers what a tool asks on the way. A
// tool that puts up a dialog has to be started by a plain click instead of run(), since run()
// blocks until the work is over.
class QuickPdfToolScreenTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        // The selector is registered and the registry handed over before the base SetUp, so the
        // file dialog is in place for whatever that sets up.
        registry.registerPlugin(FileSelectorPlugin::channel, &selector);
        plugins = &registry;
        FlowAppTest::SetUp();
        registerPdfToolScreens();
    }

    void TearDown() override
    {
        // Routes are closed before the base tears down, while the members below are still alive:
        // the selector, the registry and the opened tasks go with the fixture object after
        // TearDown.
        closeRoutes();
        FlowAppTest::TearDown();
    }

    QuickPdfToolScreen* open(ToolId id, QStringList files = {})
    {
        // The task is kept in a member and not waited for here. The wait below looks for the
        // screen itself.
        opened.push_back(openTool(navigator(), id, std::nullopt, files));
        QuickPdfToolScreen* screen = nullptr;
        // Looks up the top route afresh on each poll, because the screen appears some time after
        // openTool returns. If no quick tool screen comes up within 3 seconds the result is null,
        // which callers check with ASSERT_NE.
        waitUntil([&] {
            screen = navigator()->top() ? qobject_cast<QuickPdfToolScreen*>(navigator()->top()->content()) : nullptr;
            return screen && screen->scaffold();
        }, 3000);
        return screen;
    }

    // A file outside the library, as a user would choose it.
    QString writeOutside(const QString& name, const QByteArray& bytes)
    {
        // The folder lies beside Documents/Orvel in the test's own directory, so a result written
        // to the library can be told from one written next to its input.
        QDir().mkpath(path(QStringLiteral("outside")));
        const QString file = path(QStringLiteral("outside/") + name);
        // Closed when the function returns, so the bytes are on disk before a caller uses the
        // path.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return file;
    }
    // Page n carries the text "pn", which lets a test read the page order from the output. The
    // blank set counts from 0: {1, 2} empties the second and third page.
    QString pdf(const QString& name, int pages, const QSet<int>& blank = {})
    {
        return writeOutside(name, numberedPdf(pages, blank));
    }

    // Presses start and waits for the run to end; the done sheet when one came.
    DoneSheet* run(QuickPdfToolScreen* screen)
    {
        // A short run may start and end between two looks: its start is heard.
        bool started = false;
        // Connected before the click so the first change is heard. The flag latches: once true it
        // stays true when busy goes back to false. The lambda holds a reference to this local,
        // hence the disconnect before returning.
        const QMetaObject::Connection starts = QObject::connect(&screen->busyState(), &BusyState::busyChanged, screen,
                                                                [&started](bool busy) { started = started || busy; });
        screen->primaryButton()->click();
        // Both conditions are needed. The screen is also idle before the run begins, so waiting
        // for "not busy" alone could succeed at once.
        const bool ended = waitUntil([&] { return started && !screen->busyState().busy(); }, 120000);
        QObject::disconnect(starts);
        EXPECT_TRUE(ended) << (started ? "the run did not end" : "no run started");
        // Lets queued work run before the sheet is looked for.
        drainEvents();
        // Null when the run ended without a sheet, as it does for the document details.
        return screen->scaffold()->doneSheet();
    }

    // Waits up to 3 seconds for an overlay that is current and whose dialog carries the given kind
    // in its orvelDialogKind property. Overlays that are not current are passed over, so a dialog
    // answered earlier is not taken for the new one. Null when the wait runs out.
    QDialog* currentDialog(const char* kind) const
    {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (auto* overlay : app->window()->findChildren<DialogOverlay*>()) {
                if (overlay->isCurrent() && overlay->dialog() &&
                    overlay->dialog()->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                    found = overlay->dialog();
                }
            }
            return found != nullptr;
        }, 3000);
        return found;
    }
    // A missing dialog or label gives an empty string, so the comparison fails with a readable
    // message instead of a crash.
    static QString dialogText(QDialog* dialog, const char* part)
    {
        auto* label = dialog ? dialog->findChild<QLabel*>(QLatin1String(part)) : nullptr;
        return label ? label->text() : QString();
    }
    // Clicks the first button whose text matches exactly. The dialog must not be null. It returns
    // right after the click, because the click may close the dialog and make the list of buttons
    // stale.
    static void press(QDialog* dialog, const QString& text)
    {
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        // Records the failure without stopping the test, so the expectations after it still
        // report.
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // Gives one string per page, in page order, so that order and page count are compared in one
    // go.
    static QStringList texts(const QString& file) { return runTask(pageTextsTask(file)); }

    QImage screenshot(const QString& name) { return keepScreenshot(scope.get(), name); }

    // Declared before the registry on purpose: members are destroyed in reverse order, so the
    // tasks go first, then the registry, and last the selector it points to.
    ChoosingSelector selector;
    PluginRegistry registry;
    std::vector<QCoro::Task<void>> opened;
};

} // namespace

// Walks the whole tool table and compares what an untouched screen shows with the expected row. A
// new tool needs a row here at the same position.
TEST_F(QuickPdfToolScreenTest, EachToolShowsItsInputKindButtonAndNote)
{
    struct Row {
        ToolId id;
        QuickPdfInput input;
        QString slot;
        QString button;
        // Left empty for a tool without a hint, and compared like the others, so a hint added by
        // mistake fails too.
        QString note;
    };
    const QString pdfSlot = QStringLiteral("Choose a PDF");
    const QString textBased = QStringLiteral("Text-based PDFs convert best.");
    const QList<Row> rows = {
        {ToolId::mergePdf, QuickPdfInput::pdfs, "Choose PDFs", "Merge PDFs",
         "Choose two or more. Drag to set the order."},
        {ToolId::flattenPdf, QuickPdfInput::pdf, pdfSlot, "Flatten PDF", {}},
        {ToolId::grayscalePdf, QuickPdfInput::pdf, pdfSlot, "Convert to grayscale", {}},
        {ToolId::removeBlankPages, QuickPdfInput::pdf, pdfSlot, "Remove blank pages", {}},
        {ToolId::reversePages, QuickPdfInput::pdf, pdfSlot, "Reverse pages", {}},
        {ToolId::oddPages, QuickPdfInput::pdf, pdfSlot, "Keep odd pages", {}},
        {ToolId::evenPages, QuickPdfInput::pdf, pdfSlot, "Keep even pages", {}},
        {ToolId::pdfInfo, QuickPdfInput::pdf, pdfSlot, "Read details", {}},
        {ToolId::pdfA, QuickPdfInput::pdf, pdfSlot, "Make PDF/A",
         "For courts, tax offices and archives that ask for PDF/A."},
        // No note under the office slots: it would only repeat the label.
        {ToolId::wordToPdf, QuickPdfInput::docx, "Choose a Word file", "Convert to PDF", {}},
        {ToolId::excelToPdf, QuickPdfInput::xlsx, "Choose an Excel file", "Convert to PDF", {}},
        {ToolId::powerpointToPdf, QuickPdfInput::pptx, "Choose a PowerPoint file", "Convert to PDF", {}},
        {ToolId::pdfToWord, QuickPdfInput::pdf, pdfSlot, "Convert to Word", textBased},
        {ToolId::pdfToExcel, QuickPdfInput::pdf, pdfSlot, "Convert to Excel",
         "Works best on PDFs with real tables and text, not scans."},
        {ToolId::pdfToPowerpoint, QuickPdfInput::pdf, pdfSlot, "Convert to PowerPoint", textBased},
        {ToolId::pdfToImages, QuickPdfInput::pdf, pdfSlot, "Export pages", {}},
        {ToolId::extractImages, QuickPdfInput::pdf, pdfSlot, "Extract images", {}},
        {ToolId::pdfPrivacy, QuickPdfInput::pdf, pdfSlot, "Remove metadata", {}},
    };
    // An assertion, not an expectation, because the loop indexes the table with the row number and
    // would run past its end if the sizes differed.
    ASSERT_EQ(QuickPdfToolDefinition::tools().size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Puts the tool's name into failure messages, which would otherwise point at the same line
        // for all rows.
        SCOPED_TRACE(toString(row.id).toStdString());
        EXPECT_EQ(QuickPdfToolDefinition::tools()[i], row.id);
        // Opened without files, which is why the start button is expected to be disabled further
        // down.
        QuickPdfToolScreen* screen = open(row.id);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->definition().input, row.input);
        EXPECT_EQ(screen->fileSlot()->options().label, row.slot);
        EXPECT_EQ(screen->fileSlot()->options().hint, row.note);
        // Merging is the one input kind that takes several files at once.
        EXPECT_EQ(screen->fileSlot()->options().multiple, row.input == QuickPdfInput::pdfs);
        EXPECT_EQ(screen->primaryButton()->shownText(), row.button);
        EXPECT_FALSE(screen->primaryButton()->isEnabled());
        // Compares as a bool in both directions: the page export must have a confirmation and the
        // other tools must not. The layout choice is checked the same way for the Word export.
        EXPECT_EQ(bool(screen->definition().confirm), row.id == ToolId::pdfToImages);
        EXPECT_EQ(screen->layoutChoice() != nullptr, row.id == ToolId::pdfToWord);
        // Removes the screen before the next round, so that open() does not find this one still on
        // top.
        navigator()->pop();
        settleWindow();
    }

    // A tool with a screen of its own is not in the table.
    try {
        // Expected to throw. The line after it is reached just when the call returns normally, and
        // then reports the missing error.
        QuickPdfToolDefinition::forTool(ToolId::compressPdf);
        ADD_FAILURE() << "no error";
    } catch (const InvalidInputError& error) {
        EXPECT_STREQ(error.what(), "ToolId.compressPdf has its own screen");
    }
}

// Follows a merge from one handed-over file through two picks, a reorder and the run to the
// removal of an input.
TEST_F(QuickPdfToolScreenTest, MergeAppendsPicksAndCombinesThePdfsInTheirOrder)
{
    // The three files have 2, 3 and 1 pages, so the list of page texts in the result shows which
    // file came first.
    const QString a = pdf(QStringLiteral("a.pdf"), 2);
    const QString b = pdf(QStringLiteral("b.pdf"), 3);
    const QString c = pdf(QStringLiteral("c.pdf"), 1);
    QuickPdfToolScreen* screen = open(ToolId::mergePdf, {a});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->inputs(), QStringList{a});
    // One file is not enough to merge, so the button asks for another and stays disabled.
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Add one more PDF"));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());

    // Two picks append; then c is dragged to the front.
    selector.answer = {b};
    // Runs the pick to its end, including the selector's delayed answer, so the inputs can be
    // checked straight after.
    runTask(screen->pick());
    selector.answer = {c};
    runTask(screen->pick());
    EXPECT_EQ(screen->inputs(), (QStringList{a, b, c}));
    // Takes the entry at index 2 and puts it at index 0; the others move back one place, so a, b,
    // c becomes c, a, b.
    screen->moveInput(2, 0);
    EXPECT_EQ(screen->inputs(), (QStringList{c, a, b}));
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Merge PDFs"));
    EXPECT_TRUE(screen->primaryButton()->isEnabled());
    screenshot(QStringLiteral("quick_merge_before_light"));

    DoneSheet* done = run(screen);
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(screen->outcome());
    // Checked before first() is called on the list, which must not be empty.
    ASSERT_EQ(screen->outcome()->files.size(), 1);
    const QString merged = screen->outcome()->files.first();
    // Named after the first file in the merge order, which is c after the move, not after the file
    // chosen first.
    EXPECT_EQ(QFileInfo(merged).fileName(), QStringLiteral("c-merged.pdf"));
    EXPECT_TRUE(merged.startsWith(path(QStringLiteral("Documents/Orvel/")))) << merged.toStdString();
    // Reads as c (p1), then a (p1, p2), then b (p1, p2, p3).
    EXPECT_EQ(texts(merged), (QStringList{"p1", "p1", "p2", "p1", "p2", "p3"}));
    EXPECT_EQ(done->request().message, QStringLiteral("Combined 3 PDFs into one."));
    EXPECT_EQ(done->request().zipName, QStringLiteral("merge-pdfs"));
    screenshot(QStringLiteral("quick_merge_done_light"));

    // Removing an input drops the result.
    screen->removeInput(0);
    EXPECT_FALSE(screen->outcome());
    // Index 0 was c after the reorder, so a and b remain in their order.
    EXPECT_EQ(screen->inputs(), (QStringList{a, b}));
}

// A merge keeps running and shows its result in its own tab while the user is
// on a destination and in another tool; coming back finds it as it was left.
TEST_F(QuickPdfToolScreenTest, AMergeEndsInItsOwnTabWhileTheUserIsElsewhere)
{
    const QString a = pdf(QStringLiteral("a.pdf"), 2);
    const QString b = pdf(QStringLiteral("b.pdf"), 3);
    // A QPointer turns null if the screen is destroyed while the user is elsewhere. The wait and
    // the assertion further down depend on that to report a lost screen instead of touching a
    // dangling pointer.
    QPointer<QuickPdfToolScreen> screen = open(ToolId::mergePdf, {a, b});
    ASSERT_NE(screen, nullptr);
    // Remembered now, because navigator() follows the tab being shown and will give another one
    // after the switch.
    Navigator* mergeTab = navigator();
    screen->primaryButton()->click();
    // The merge has to be under way before the user leaves, or the rest would not show that it
    // goes on in the background.
    ASSERT_TRUE(waitUntil([&] { return screen->busyState().busy(); }, 2000));

    // The rail and another tool from home: the merge's tab stays.
    runTask(app->workspace()->open(WorkspaceDestination::files));
    EXPECT_EQ(topName(), QStringLiteral("/files"));
    opened.push_back(openTool(app->homeNavigator(), ToolId::splitPdf));
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::splitPdf); }, 2000));
    // Ends early when the screen is gone, so the assertion after it fails at once rather than
    // after two minutes.
    ASSERT_TRUE(waitUntil([&] { return !screen || !screen->busyState().busy(); }, 120000));
    ASSERT_NE(screen, nullptr);

    // The merge was opened first, so its tab is number 0.
    app->workspace()->showTab(0);
    ASSERT_EQ(navigator(), mergeTab);
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 2000));
    ASSERT_TRUE(screen->outcome());
    EXPECT_EQ(texts(screen->outcome()->files.first()), (QStringList{"p1", "p2", "p1", "p2", "p3"}));
    // Merge and split have a tab each. The files destination did not add one.
    EXPECT_EQ(app->workspace()->tabs().size(), 2);
}

// Covers two obstacles on the way to a merge: a file of the wrong kind, refused when picked, and a
// protected PDF, accepted when picked and unlocked when the run starts.
TEST_F(QuickPdfToolScreenTest, MergeRefusesAPickOfAnotherKindAndAsksForAProtectedPdfsPassword)
{
    const QString a = pdf(QStringLiteral("a.pdf"), 2);
    // The service gives back the path of the protected copy, b-protected.pdf, which the prompt
    // later shows by name.
    const QString locked =
        runTask(services->pdf()->protect(pdf(QStringLiteral("b.pdf"), 3), QStringLiteral("s3cret"), JobContext()));
    QuickPdfToolScreen* screen = open(ToolId::mergePdf, {a});
    ASSERT_NE(screen, nullptr);

    // A name typed past the dialog's filter is refused as it comes back.
    selector.answer = {writeOutside(QStringLiteral("notes.txt"), "plain words")};
    runTask(screen->pick());
    EXPECT_EQ(snackText(), QStringLiteral("Wrong kind of file · Choose PDFs"));
    // The refused file leaves the earlier input in place.
    EXPECT_EQ(screen->inputs(), QStringList{a});

    selector.answer = {locked};
    runTask(screen->pick());
    ASSERT_EQ(screen->inputs(), (QStringList{a, locked}));
    // A plain click instead of run(): the job cannot finish until the prompt has been answered
    // below.
    screen->primaryButton()->click();
    QDialog* prompt = currentDialog("prompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(dialogText(prompt, "orvelDialogTitle"), QStringLiteral("This PDF is protected with a password."));
    // The file is named because a merge can have several inputs and the password belongs to one of
    // them.
    EXPECT_EQ(dialogText(prompt, "orvelDialogContent"), QStringLiteral("b-protected.pdf"));
    prompt->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->setText(QStringLiteral("s3cret"));
    press(prompt, QStringLiteral("Continue"));
    // Waits for the outcome rather than the busy state.
    ASSERT_TRUE(waitUntil([&] { return screen->outcome().has_value(); }, 60000));
    ASSERT_EQ(screen->outcome()->files.size(), 1);
    EXPECT_EQ(texts(screen->outcome()->files.first()), (QStringList{"p1", "p2", "p1", "p2", "p3"}));

    // The details read through the password still tell that the file is encrypted.
    QuickPdfToolScreen* details = open(ToolId::pdfInfo, {locked});
    ASSERT_NE(details, nullptr);
    details->primaryButton()->click();
    prompt = currentDialog("prompt");
    ASSERT_NE(prompt, nullptr);
    prompt->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"))->setText(QStringLiteral("s3cret"));
    press(prompt, QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil([&] { return details->outcome().has_value(); }, 20000));
    // The rows are built on demand for a given language, as pairs of label and value.
    const auto rows = details->outcome()->details(l10nOf(details));
    // Searched by label, so the check does not depend on the row's position.
    const auto encrypted = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.first == "Encrypted"; });
    ASSERT_NE(encrypted, rows.end());
    EXPECT_EQ(encrypted->second, QStringLiteral("Yes"));
}

// Fills the library with two PDFs, opens an empty merge and ticks one of the files it offers.
TEST_F(QuickPdfToolScreenTest, MergeOffersRecentPdfsAndItsUseButtonShowsFilledOnceOneIsTicked)
{
    for (const char* name : {"one.pdf", "two.pdf"}) {
        // Created through the storage service, so the files lie in the library where recent files
        // come from. The ones made by writeOutside would not.
        const QString target = runTask(services->storage()->newFile(QString::fromLatin1(name), QStringLiteral("PDFs")));
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(numberedPdf(1));
    }
    QuickPdfToolScreen* screen = open(ToolId::mergePdf);
    ASSERT_NE(screen, nullptr);
    QList<RecentRow*> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Cleared on each poll, or rows found in an earlier look would be counted twice.
            rows.clear();
            for (auto* row : screen->findChildren<RecentRow*>()) {
                // Hidden rows are left out of the count, as a user could not tick them.
                if (row->isVisible()) {
                    rows << row;
                }
            }
            return rows.size() == 2;
        },
        3000));
    settleWindow();
    screenshot(QStringLiteral("quick_merge_recent_none_light"));
    // The return type is spelled out because the two returns, a button pointer and nullptr, would
    // otherwise deduce to different types. Hidden buttons are ignored, so null means that no "Use"
    // button is on view.
    const auto shownUse = [&]() -> QPushButton* {
        for (auto* b : screen->findChildren<QPushButton*>(QStringLiteral("recent-use"))) {
            if (b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    };
    EXPECT_EQ(shownUse(), nullptr); // nothing ticked: no "Use" button

    // A real mouse click in the middle of the row, so the row's own event handling is part of the
    // test.
    QTest::mouseClick(rows.first(), Qt::LeftButton, {}, rows.first()->rect().center());
    settleWindow();
    QPushButton* use = shownUse();
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), QStringLiteral("Use 1 file"));
    EXPECT_TRUE(use->isEnabled());
    // The fill beside the label, where no text is drawn.
    EXPECT_EQ(use->grab().toImage().pixelColor(8, use->height() / 2), DesktopThemeContext::desk(use).accent);
}

// Runs five tools on small numbered PDFs through the same steps and leaves the tool's own
// expectations to the check in its row.
TEST_F(QuickPdfToolScreenTest, OneFileToolsRunTheirOperationEndToEnd)
{
    struct Case {
        ToolId id;
        int pages;
        // Page indexes from 0 that are left empty in the input.
        QSet<int> blank;
        std::function<void(const QuickPdfResult&)> check;
    };
    const QList<Case> cases = {
        {ToolId::reversePages,
         3,
         {},
         [](const QuickPdfResult& o) {
             // value(0) gives an empty path when there is no file, so a run without output shows
             // up as a failed comparison instead of an index out of range.
             EXPECT_EQ(texts(o.files.value(0)), (QStringList{"p3", "p2", "p1"}));
             EXPECT_EQ(summaryOf(o), QStringLiteral("The last page is now first."));
         }},
        {ToolId::evenPages,
         5,
         {},
         [](const QuickPdfResult& o) {
             // Of five pages the second and fourth stay. The odd count makes sure the last page is
             // dropped.
             EXPECT_EQ(texts(o.files.value(0)), (QStringList{"p2", "p4"}));
             EXPECT_FALSE(o.summaryPhrase);
         }},
        {ToolId::removeBlankPages,
         4,
         {1, 2},
         [](const QuickPdfResult& o) {
             // Indexes 1 and 2 were the blank ones, so p2 and p3 are missing and the outer pages
             // keep their order.
             EXPECT_EQ(texts(o.files.value(0)), (QStringList{"p1", "p4"}));
             EXPECT_EQ(summaryOf(o), QStringLiteral("Removed 2 blank pages."));
         }},
        {ToolId::pdfToImages,
         3,
         {},
         [](const QuickPdfResult& o) {
             // Leaves just this lambda when it fails, which protects last() below from an empty
             // list. The loop goes on with the shared steps.
             ASSERT_EQ(o.files.size(), 3);
             EXPECT_FALSE(QImage(o.files.last()).isNull());
             EXPECT_EQ(summaryOf(o), QStringLiteral("Saved 3 page images."));
         }},
        {ToolId::pdfToWord,
         2,
         {},
         [](const QuickPdfResult& o) {
             EXPECT_EQ(QFileInfo(o.files.value(0)).suffix(), QStringLiteral("docx"));
             EXPECT_TRUE(o.files.value(0).contains(QStringLiteral("/Documents/Orvel/")));
             EXPECT_EQ(summaryOf(o), QStringLiteral("Saved to Main folder. Check the layout before sending."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.id).toStdString());
        // Named after the tool, so the cases do not overwrite one another's input.
        const QString input = pdf(toString(c.id) + QStringLiteral(".pdf"), c.pages, c.blank);
        QuickPdfToolScreen* screen = open(c.id, {input});
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->inputs(), QStringList{input});
        ASSERT_TRUE(screen->primaryButton()->isEnabled());
        if (c.id == ToolId::pdfToWord) {
            // Changed to false before the run, so the checks after the sheet is collapsed can tell
            // a kept choice from one that was reset.
            screen->chooseLayout(false);
            EXPECT_FALSE(screen->keepLayout());
            EXPECT_NE(screen->layoutChoice(), nullptr);
        }
        DoneSheet* done = run(screen);
        ASSERT_NE(done, nullptr);
        ASSERT_TRUE(screen->outcome());
        // The sheet has to offer the same files, in the same order, as the outcome holds.
        EXPECT_EQ(done->request().outputs, screen->outcome()->files);
        c.check(*screen->outcome());
        if (c.id == ToolId::pdfToWord) {
            // Collapsing the sheet gives the options back as they were.
            auto* collapse = done->findChild<QToolButton*>(QStringLiteral("done-dismiss"));
            ASSERT_NE(collapse, nullptr);
            collapse->click();
            ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 1000));
            ASSERT_NE(screen->layoutChoice(), nullptr);
            // Existing is not enough: the control must be visible again once the sheet is gone.
            EXPECT_TRUE(waitUntil([&] { return screen->layoutChoice()->isVisible(); }, 1000));
            EXPECT_FALSE(screen->keepLayout());
        }
        navigator()->pop();
        settleWindow();
    }
}

TEST_F(QuickPdfToolScreenTest, DocumentDetailsShowDashesForMissingMetadataAndNoResultPanel)
{
    // A second pick for a one-file tool replaces the first.
    QuickPdfToolScreen* screen = open(ToolId::pdfInfo, {pdf(QStringLiteral("first.pdf"), 1)});
    ASSERT_NE(screen, nullptr);
    const QString plain = pdf(QStringLiteral("plain.pdf"), 2);
    selector.answer = {plain};
    runTask(screen->pick());
    // The new file replaces the first here, whereas a pick for a merge is appended.
    EXPECT_EQ(screen->inputs(), QStringList{plain});
    // No sheet for this tool: its outcome has detail rows and an empty file list.
    EXPECT_EQ(run(screen), nullptr);
    ASSERT_TRUE(screen->outcome());
    EXPECT_TRUE(screen->outcome()->files.isEmpty());
    QStringList shown;
    // Collected in the order findChildren gives them, which the indexes below rely on.
    for (auto* row : screen->findChildren<InfoRow*>()) {
        shown << row->valueLabel()->text();
    }
    const QString dash = QString::fromUtf8("—");
    ASSERT_EQ(shown.size(), 10);
    // Two pages, so the details are those of plain.pdf and not of the one-page first pick.
    EXPECT_EQ(shown[0], QStringLiteral("2"));
    EXPECT_EQ(shown[2], QStringLiteral("No"));
    // The six rows from index 3 to 8 hold metadata the file does not have, so each shows a dash.
    EXPECT_EQ(shown.mid(3, 6), QStringList(6, dash));
    EXPECT_EQ(shown[9], QString::fromUtf8("595 × 842 pt"));
    EXPECT_EQ(screen->outcome()->details(l10nOf(screen)).value(9).first, QStringLiteral("First page"));

    // Sizes are rounded to whole points; a document without pages has no first-page row.
    PdfInspection info;
    info.pageCount = 1;
    // 612.4 rounds down to 612 and 791.6 rounds up to 792, so cutting off the decimals would fail
    // the check.
    info.pages = {sheaf::PdfPageInfo{612.4, 791.6, 0}};
    // A title of spaces counts as missing and shows the dash, while the author beside it is shown
    // as it is.
    info.title = QStringLiteral("  ");
    info.author = QStringLiteral("Ada");
    const auto rows = pdfInfoDetails(info, l10nOf(app));
    EXPECT_EQ(rows.value(9).second, QString::fromUtf8("612 × 792 pt"));
    EXPECT_EQ(rows.value(3).second, dash);
    EXPECT_EQ(rows.value(4).second, QStringLiteral("Ada"));
    info.pageCount = 0;
    info.pages.clear();
    // Ten rows less the one for the first page.
    EXPECT_EQ(pdfInfoDetails(info, l10nOf(app)).size(), 9);
}

TEST_F(QuickPdfToolScreenTest, ExportingMoreThanFiftyPagesAsksFirst)
{
    // 51 is the smallest page count that asks.
    QuickPdfToolScreen* screen = open(ToolId::pdfToImages, {pdf(QStringLiteral("long.pdf"), 51)});
    ASSERT_NE(screen, nullptr);
    // run() would not do here: it waits for a start, and a cancelled question gives none.
    screen->primaryButton()->click();
    QDialog* ask = currentDialog("confirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(dialogText(ask, "orvelDialogTitle"), QStringLiteral("Export 51 pages?"));
    press(ask, QStringLiteral("Cancel"));
    // Cancelled: what is queued has run: no wrong start.
    drainEvents();
    EXPECT_FALSE(screen->busyState().busy());
    EXPECT_FALSE(screen->outcome());
    EXPECT_TRUE(services->jobs()->activeFor(Route::of(screen)) == nullptr);
    // Searches the whole temporary directory, so an image written anywhere below it would be
    // found, not just one in the library.
    QDirIterator images(tempDir.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(images.hasNext());
}

// The format checks need no converter and come first. The conversion itself runs when LibreOffice
// is installed.
TEST_F(QuickPdfToolScreenTest, OfficeToolsTakeOnlyTheirFormatAndConvertOnTheDevice)
{
    const QString sheet = writeOutside(QStringLiteral("Budget.xlsx"), xlsx("<sheetData/>"));
    const QString letter = writeOutside(QStringLiteral("Letter.docx"), docx("Dear reader"));
    const QString old = writeOutside(QStringLiteral("Old.doc"), QByteArray("old format bytes"));

    // A workbook handed to the Word tool is not taken.
    QuickPdfToolScreen* screen = open(ToolId::wordToPdf, {sheet});
    ASSERT_NE(screen, nullptr);
    // The workbook passed to openTool is dropped and the screen opens empty, with its start button
    // disabled.
    EXPECT_TRUE(screen->inputs().isEmpty());
    EXPECT_FALSE(screen->primaryButton()->isEnabled());

    // The old format from the file dialog is refused with a message.
    selector.answer = {old};
    runTask(screen->pick());
    QDialog* error = currentDialog("error");
    ASSERT_NE(error, nullptr);
    // Built from the catalogue with both format names, so the message must tell the user which
    // format to bring instead.
    EXPECT_EQ(dialogText(error, "orvelDialogContent"),
              l10nOf(app).coreErrOldFormatChoose(QStringLiteral("doc"), QStringLiteral("docx")));
    press(error, QStringLiteral("OK"));
    EXPECT_TRUE(screen->inputs().isEmpty());

    selector.answer = {letter};
    runTask(screen->pick());
    EXPECT_EQ(screen->inputs(), QStringList{letter});
    screenshot(QStringLiteral("quick_word_before_light"));
    // Reports the test as skipped from here on when no soffice is on the path. The checks above
    // have already run by then.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    DoneSheet* done = run(screen);
    ASSERT_NE(done, nullptr);
    const QString out = screen->outcome()->files.value(0);
    EXPECT_EQ(QFileInfo(out).fileName(), QStringLiteral("Letter.pdf"));
    // Pages are joined and searched for the phrase, because the converter decides how the text is
    // laid out.
    EXPECT_TRUE(texts(out).join(' ').contains(QStringLiteral("Dear reader")));
    EXPECT_EQ(done->request().message, QStringLiteral("Converted on your device. Nothing was uploaded."));
}

// Takes screenshots before and after a run, for one tool that ends in a done sheet and one that
// shows its details on the screen.
TEST_F(QuickPdfToolScreenTest, RendersBeforeAndAfterARunInBothThemes)
{
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const QString name = mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Set before the screen opens, so it is built in the theme under test.
        setTheme(mode);
        QuickPdfToolScreen* screen = open(ToolId::pdfToWord, {pdf(QStringLiteral("report-") + name + ".pdf", 2)});
        ASSERT_NE(screen, nullptr);
        screenshot(QStringLiteral("quick_pdf_to_word_before_") + name);
        ASSERT_NE(run(screen), nullptr);
        screenshot(QStringLiteral("quick_pdf_to_word_done_") + name);
        navigator()->pop();
        settleWindow();
        screen = open(ToolId::pdfInfo, {pdf(QStringLiteral("info-") + name + ".pdf", 1)});
        ASSERT_NE(screen, nullptr);
        // The result is not checked, since this tool ends without a sheet.
        run(screen);
        screenshot(QStringLiteral("quick_pdf_info_") + name);
        navigator()->pop();
        settleWindow();
    }
}

#include "quick_pdf_tool_screen_test.moc"
