// The Create editor in the real window, as a user works with it: start from a
// starter layout, add blocks from the toolbar and the palette, type chart
// data, drag a photo onto page 2, resize it by a handle, undo, save the
// draft, close, reopen it from the start screen, and export the PDF, whose
// pages and text the engine reads back. Screenshots of the editor, the chart
// dialog and the export dialog go to ORVEL_SCREENSHOT_DIR.
#include "app/screens/shell/shell_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "screens/signing/signature_screens.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/navigation/route.h"

#include "screens/create/create_canvas.h"
#include "screens/create/create_chart_dialog.h"
#include "screens/create/create_editor_screen.h"
#include "screens/create/create_export_dialog.h"
#include "screens/create/create_kinds.h"
#include "screens/create/create_palette.h"
#include "screens/create/create_pdf_screen.h"
#include "screens/create/create_screens.h"
#include "services/create/create_draft_store.h"
#include "services/pdf/pdf_service.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/segment_track.h"

#include <QClipboard>
#include <QDirIterator>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace orvel::testing {
namespace {

// Answers the file questions with what the test chose; saves nowhere.
class CreatePhotoSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Paths handed back for the next file question. It is empty until a test sets it, and a test
    // sets it before pressing the button that asks.
    QStringList answer;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        // The zero timer answers from the event loop, after openFiles has returned, as a real file
        // dialog would. The list is read when the timer fires, not when the question is asked, and
        // having this as context drops the answer if the selector is gone by then.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    // Answers at once with no path, which is how a cancelled save dialog looks to the caller.
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// Fixture that drives the app through its widgets. Helpers find controls by object name, press or
// type into them, and let the window settle, so a test can read the result from the editor's
// controller straight afterwards. Widget pointers do not outlive a rebuilt panel or a closed
// screen, so tests look them up again after such a step.
class CreateEditorTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        // The selector and both sets of screens are registered before the base SetUp and showApp,
        // so they are in place by the time the app is built and shown. The plugin is registered by
        // address, so the selector is a member and not a local.
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        registerSignatureScreens();
        registerCreateScreens();
        ShellAppTest::SetUp();
        showApp();
    }
    void TearDown() override
    {
        ShellAppTest::TearDown();
        // The layout direction belongs to the whole application, so a right-to-left setting would
        // otherwise carry over into the next test in the same process.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The content of the topmost route as a T, or null when there is no route or another kind of
    // screen is on top. Wait conditions can therefore poll it while navigation is still under way.
    template <typename T>
    T* top() const
    {
        Route* route = navigator()->top();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }
    template <typename T = QWidget>
    T* named(const QString& name) const
    {
        // Several widgets can carry the same name, for example while an old panel waits to be
        // deleted beside its replacement. Hidden ones are skipped and the first visible one is
        // taken, so null means that nothing of that name can be seen now.
        for (T* found : scope->findChildren<T*>(name)) {
            if (found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    void lookLike(ThemeMode mode, const char* language)
    {
        setTheme(mode);
        setLanguage(QString::fromLatin1(language));
    }
    void keep(const QString& name) const
    {
        // Pending layout and paint events run first, so the picture shows the state the test has
        // just reached.
        QApplication::processEvents();
        keepScreenshot(scope.get(), name);
    }

    // Opens the tool from the navigator and returns its start screen, or null if it did not come
    // up in time. The result of the wait is not checked here, so callers assert on the pointer.
    CreatePdfScreen* openStart()
    {
        // The task is kept in a member and not waited for: what matters here is the screen
        // appearing, which the next line polls for.
        opening = openTool(navigator(), ToolId::createPdf);
        // The screen can be on top before its drafts are read. Waiting for drafts() to hold a
        // value, even an empty list, keeps a later check for "no drafts" from passing merely
        // because loading has not finished.
        waitUntil([&] { return top<CreatePdfScreen>() && top<CreatePdfScreen>()->drafts().has_value(); }, 5000);
        settleWindow();
        return top<CreatePdfScreen>();
    }

    // Used after a start card or a draft is pressed. It returns null when no visible editor came
    // up within five seconds. Each opening needs a new call, since a reopened draft gets its own
    // screen and controller.
    CreateEditorScreen* waitForEditor()
    {
        waitUntil([&] { return top<CreateEditorScreen>() && top<CreateEditorScreen>()->isVisible(); }, 5000);
        settleWindow();
        return top<CreateEditorScreen>();
    }

    // Waits for a visible button of that name, clicks it and settles the window. The assertions
    // leave this function alone, not the calling test, so a missing button is reported here and
    // the test then goes on to its own checks.
    void press(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return named(name) != nullptr; }, 3000)) << name.toStdString();
        auto* button = qobject_cast<QAbstractButton*>(named(name));
        ASSERT_NE(button, nullptr) << name.toStdString();
        // click() does nothing on a disabled button, so without this check the failure would show
        // up later and somewhere else.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        // click() is called on the button itself and needs no pointer position, so a control
        // scrolled out of view in its panel still works.
        button->click();
        settleWindow();
    }

    // Replaces the field's text as a user does: select all, then type.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        // Typing over the selection would be enough for most text, but keyClicks sends nothing for
        // an empty string. Backspace makes sure the old text goes in that case too.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QApplication::processEvents();
    }

    // Sends one move with the left button held. The event goes straight to target even when the
    // position lies outside it, which is what a widget sees between press and release while it has
    // the mouse grabbed.
    static void moveTo(QWidget* target, QPointF global)
    {
        const QPointF local = target->mapFromGlobal(global);
        // A move has no button that caused it, hence NoButton, while the left button is reported
        // as still down. Drag code commonly tests that second value.
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }

    // A press at from on sheet, a walk in steps to to (global), a release.
    static void drag(QWidget* sheet, QPointF from, QPointF toGlobal)
    {
        QTest::mousePress(sheet, Qt::LeftButton, {}, from.toPoint());
        const QPointF start = sheet->mapToGlobal(from);
        // Eight moves along a straight line: i = 4 is half way and i = 8 is exactly toGlobal. All
        // of them go to the sheet that was pressed, also once the pointer is over another page.
        for (int i = 1; i <= 8; ++i) {
            moveTo(sheet, start + (toGlobal - start) * (i / 8.0));
        }
        // The release goes to the pressed sheet as well, with the end point in that sheet's
        // coordinates. For a drop on another page this lies outside the sheet.
        QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFromGlobal(toGlobal.toPoint()));
        QApplication::processEvents();
    }

    // Writes a plain 400 by 300 picture, so 4 : 3, and returns its path. The resize drag in the
    // first test moves in the same proportion.
    QString pngFile(const QString& name)
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // Returns the block by value, so a result kept from before an edit can be compared with the
    // document after it. The loop does not stop at the first match: with several blocks of the
    // kind, the one latest in the document's list is returned.
    static std::optional<CreateBlock> blockOfKind(const CreateEditorController* controller, CreateBlockKind kind)
    {
        std::optional<CreateBlock> found;
        for (const CreateBlock& block : controller->document().blocks) {
            if (createKindOf(block) == kind) {
                found = block;
            }
        }
        return found;
    }

    // Takes the current screen in light, dark and Arabic, adding the look to the file name, as in
    // create_editor_dark. It ends in light English again, because later checks compare English
    // texts.
    void shotsOf(const QString& name)
    {
        for (const auto& [mode, language, suffix] :
             {std::tuple{ThemeMode::light, "en", "light"}, std::tuple{ThemeMode::dark, "en", "dark"},
              std::tuple{ThemeMode::light, "ar", "ar"}}) {
            restyle(mode, language);
            keep(name + QStringLiteral("_") + QString::fromLatin1(suffix));
        }
        restyle(ThemeMode::light, "en");
    }

    // Takes on a look, and once the theme's colours changed, waits until the
    // editor (when one is open) has built its panels again in them: a new
    // name field stands in the old one's place.
    void restyle(ThemeMode mode, const char* language)
    {
        auto* editor = top<CreateEditorScreen>();
        // The cast asks for QWidget's own palette(), whatever the editor class declares under that
        // name. The colour is noted before the change, since it decides below whether a rebuild is
        // to be expected.
        const QColor before = editor ? static_cast<QWidget*>(editor)->palette().color(QPalette::Window) : QColor();
        // A QPointer turns null when its widget is deleted, which is the sign that the old panel
        // is gone. A plain pointer could not tell.
        QPointer<QWidget> name = named(QStringLiteral("create-name"));
        lookLike(mode, language);
        // The wait depends on a real colour change. shotsOf begins with light English, which may
        // already be showing: the old name field could then stay, and waiting for it to go would
        // end in a timeout.
        if (editor && name && static_cast<QWidget*>(editor)->palette().color(QPalette::Window) != before) {
            EXPECT_TRUE(waitUntil([&] { return !name; }, 3000));
        }
        settleWindow();
    }

    // The dialog that opener opens, shot in dark and Arabic (and light when
    // asked), each time opened in that look and closed by closer.
    void dialogShots(const QString& opener, const QString& name, const QString& closer, bool light = false)
    {
        // Arabic is shot in the light theme and dark in English, so each picture varies one thing
        // from the plain light look.
        QList<std::tuple<ThemeMode, const char*, const char*>> looks{{ThemeMode::dark, "en", "dark"},
                                                                    {ThemeMode::light, "ar", "ar"}};
        if (light) {
            looks.prepend({ThemeMode::light, "en", "light"});
        }
        for (const auto& [mode, language, suffix] : looks) {
            restyle(mode, language);
            press(opener);
            // Relies on no overlay being left from the round before, which the wait at the end of
            // the loop ensures. Otherwise the old dialog would satisfy this at once and be shot in
            // place of the new one.
            ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }, 3000));
            keep(name + QStringLiteral("_") + QString::fromLatin1(suffix));
            auto* close = overlay()->dialog()->findChild<QPushButton*>(closer);
            ASSERT_NE(close, nullptr);
            close->click();
            ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }, 3000));
        }
        restyle(ThemeMode::light, "en");
    }

    // Holds the task of the tool opened by openStart for the rest of the test.
    QCoro::Task<void> opening;
    // Registered by address in SetUp. Tests set its answer to choose which files a picker returns.
    CreatePhotoSelector selector;
};

TEST_F(CreateEditorTest, ComposeSaveReopenAndExport)
{
    CreatePdfScreen* start = openStart();
    ASSERT_NE(start, nullptr);
    EXPECT_NE(named(QStringLiteral("create-drafts-empty")), nullptr);
    press(QStringLiteral("create-start-report"));
    CreateEditorScreen* editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    CreateEditorController* controller = editor->controller();
    EXPECT_FALSE(controller->dirty());
    // Counted before anything is added, so the check after saving needs no knowledge of how many
    // blocks the starter layout brings.
    const qsizetype starterBlocks = controller->document().blocks.size();

    // A heading from the toolbar, typed into in the properties panel.
    press(QStringLiteral("create-tool-heading"));
    // Adding a block also selects it. The checks here and the properties panel both depend on that
    // selection.
    ASSERT_TRUE(controller->selected() && controller->selected()->is<HeadingBlock>());
    EXPECT_EQ(controller->selected()->as<HeadingBlock>()->text, "Heading");
    ASSERT_TRUE(waitUntil([&] { return named<QPlainTextEdit>(QStringLiteral("create-content")) != nullptr; }, 3000));
    auto* content = named<QPlainTextEdit>(QStringLiteral("create-content"));
    ASSERT_NE(content, nullptr);
    content->setFocus();
    content->selectAll();
    QTest::keyClicks(content, QStringLiteral("Quarterly review"));
    QApplication::processEvents();
    // The typed text is in the document with no button pressed in between.
    EXPECT_EQ(controller->selected()->as<HeadingBlock>()->text, "Quarterly review");
    // Delete while typing deletes a character, not the block.
    QTest::keyClick(content, Qt::Key_End);
    // From "Quarterly review", Backspace takes the w, typing w puts it back, and Delete at the end
    // of the text has nothing to remove. The block must survive even that last case, and the text
    // is whole again for the export check.
    QTest::keyClick(content, Qt::Key_Backspace);
    QTest::keyClick(content, Qt::Key_W);
    QTest::keyClick(content, Qt::Key_Delete);
    EXPECT_TRUE(controller->selected().has_value());

    // A divider from the palette, a photo and a chart from the toolbar.
    press(QStringLiteral("create-add-divider"));
    EXPECT_TRUE(blockOfKind(controller, CreateBlockKind::divider).has_value());
    press(QStringLiteral("create-tool-photo"));
    // press() settles the window and may run the selector's timer, so the answer has to be in
    // place before the button is pressed.
    selector.answer = {pngFile(QStringLiteral("photo.png"))};
    press(QStringLiteral("create-choose-photo"));
    // Two things must arrive: the block gets an image id, and the controller holds the picture
    // under that id. The order of the conditions keeps the optional values from being read while
    // they are empty.
    ASSERT_TRUE(waitUntil([&] {
        const auto photo = blockOfKind(controller, CreateBlockKind::photo);
        return photo && photo->as<PhotoBlock>()->image && controller->images().contains(*photo->as<PhotoBlock>()->image);
    }, 10000));
    // The id stays the same through the drag, the undo, the save and the reopening, so it is what
    // the rest of the test uses to find the photo.
    const QString photoId = blockOfKind(controller, CreateBlockKind::photo)->id;
    press(QStringLiteral("create-tool-chart"));
    const QString chartId = controller->selectedId().value_or(QString());
    // Row 0 holds the series names and column 0 the labels, so cell (0, 1) is the name of the
    // first series.
    EXPECT_EQ(controller->selected()->as<ChartBlock>()->cells.at(0).at(1), "Series 1");

    // Chart data typed into the dialog, previewed and applied.
    press(QStringLiteral("create-chart-edit"));
    ASSERT_TRUE(waitUntil([&] { return named<CreateChartDialog>(QStringLiteral("orvelDialog")) != nullptr ||
                                       scope->findChild<CreateChartDialog*>() != nullptr; }, 3000));
    auto* dialog = scope->findChild<CreateChartDialog*>();
    // The name carries the grid's generation, its size, and the cell's row and column: generation
    // 0, 4 rows by 2 columns, row 1, column 1. After a rebuild the names differ, so a field of the
    // old grid cannot be mistaken for a new one.
    auto* cell = dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-0-4x2-1-1"));
    ASSERT_NE(cell, nullptr);
    // "-3x" is not a number, so Apply is off and the hint shows. Typing 12 over it makes the chart
    // valid again.
    typeInto(cell, QStringLiteral("-3x"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("chart-apply"))->isEnabled());
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("chart-fix"))->isVisible());
    typeInto(cell, QStringLiteral("12"));
    typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("chart-title")), QStringLiteral("Sales by region"));
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("chart-apply"))->isEnabled());
    // Pasted from row 3, column 0: North and 9 fill row 3, South and 4 need row 4. The grid had
    // rows 0 to 3, so it grows to five rows and is built again as generation 1.
    dialog->paste(QStringLiteral("North\t9\nSouth\t4"), 3, 0);
    EXPECT_EQ(dialog->generation(), 1);
    EXPECT_EQ(dialog->chart().cells.size(), 5);
    ASSERT_NE(dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-1-5x2-4-1")), nullptr);
    // The document is untouched until Apply.
    EXPECT_EQ(controller->selected()->as<ChartBlock>()->title, QString());
    keep(QStringLiteral("create_chart_dialog_light"));
    dialog->findChild<QPushButton*>(QStringLiteral("chart-apply"))->click();
    // Closing deletes the dialog a little later. The pointers to it and its fields are not used
    // after this.
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateChartDialog*>() == nullptr; }, 3000));
    settleWindow();
    const auto chart = blockOfKind(controller, CreateBlockKind::chart);
    ASSERT_TRUE(chart.has_value());
    // The same id shows that Apply changed the existing block instead of putting a new one in its
    // place.
    EXPECT_EQ(chart->id, chartId);
    EXPECT_EQ(chart->as<ChartBlock>()->title, "Sales by region");
    // The 12 was typed before the paste rebuilt the grid, so this also shows that the rebuild
    // carried earlier typing over.
    EXPECT_EQ(chart->as<ChartBlock>()->cells.at(1).at(1), "12");
    EXPECT_EQ(chart->as<ChartBlock>()->cells.at(4).at(0), "South");
    // The dialog in the other looks, opened on the applied chart and cancelled.
    dialogShots(QStringLiteral("create-chart-edit"), QStringLiteral("create_chart_dialog"), QStringLiteral("chart-cancel"));
    // Compared as a whole block: opening the dialog and cancelling it, in both looks, changed
    // nothing.
    EXPECT_EQ(blockOfKind(controller, CreateBlockKind::chart), chart);
    ASSERT_EQ(controller->selectedId(), chartId);

    // Page 2, and the photo dragged onto it.
    press(QStringLiteral("create-tool-add-page"));
    CreateCanvas* canvas = editor->canvas();
    ASSERT_GE(canvas->pageCount(), 2);
    // A copy of the boxes from before the drag, since moving the photo makes a new layout. The
    // first box tells which page the photo starts on.
    const QList<CreateBlockBox> boxes = controller->layout()->boxesOf(photoId);
    ASSERT_FALSE(boxes.isEmpty());
    const int fromPage = boxes.first().page;
    CreatePageView* sheet = canvas->pageView(fromPage);
    CreatePageView* target = canvas->pageView(fromPage + 1);
    ASSERT_NE(target, nullptr);
    // Boxes are in page units, and the canvas scale turns them into pixels of the page view. The
    // centre is taken because it lies away from the resize handles on the border.
    const QPointF grab = boxes.first().rect.center() * canvas->scale();
    drag(sheet, grab, target->mapToGlobal(QPointF(target->width() / 2.0, target->height() / 3.0)));
    settleWindow();
    auto frame = controller->frameFor(photoId);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->page, fromPage + 1);
    EXPECT_EQ(controller->selectedId(), photoId);

    // Wider by its south-east handle (a photo keeps its proportions), then undone.
    const double widthBefore = frame->width;
    const auto handle = canvas->pageView(frame->page)->handleCentre(1, 1);
    ASSERT_TRUE(handle.has_value());
    CreatePageView* photoSheet = canvas->pageView(frame->page);
    // 40 across and 30 down is the picture's own 4 : 3, so both directions of the drag ask for the
    // same size.
    drag(photoSheet, *handle, photoSheet->mapToGlobal(*handle + QPointF(40, 30)));
    settleWindow();
    EXPECT_GT(controller->frameFor(photoId)->width, widthBefore + 0.03);
    // The shortcut needs the focus on the page. In a text field, Ctrl+Z would go to that field's
    // own undo.
    photoSheet->setFocus();
    QTest::keyClick(photoSheet, Qt::Key_Z, Qt::ControlModifier);
    settleWindow();
    EXPECT_NEAR(controller->frameFor(photoId)->width, widthBefore, 1e-9);
    // One undo takes back the resize alone. The move to the other page was an earlier step and
    // stays.
    EXPECT_EQ(controller->frameFor(photoId)->page, fromPage + 1);
    shotsOf(QStringLiteral("create_editor"));
    // The language change built the editor's panels again.
    photoSheet = editor->canvas()->pageView(frame->page);
    ASSERT_NE(photoSheet, nullptr);

    // Saved with Ctrl+S as "Untitled"... after naming it.
    auto* name = named<QLineEdit>(QStringLiteral("create-name"));
    ASSERT_NE(name, nullptr);
    typeInto(name, QStringLiteral("Review"));
    photoSheet->setFocus();
    QTest::keyClick(photoSheet, Qt::Key_S, Qt::ControlModifier);
    // Saving goes on after the key press. The draft id and the copy below are read once the
    // document no longer counts as changed.
    ASSERT_TRUE(waitUntil([&] { return !controller->dirty(); }, 5000));
    const QString draftId = controller->draftId();
    const CreateDocument saved = controller->document();
    // Four blocks were added: heading, divider, photo and chart. The new page is not a block.
    EXPECT_EQ(saved.blocks.size(), starterBlocks + 4);

    // Closed (nothing to ask), listed on the start screen, reopened.
    runTask(navigator()->maybePop());
    ASSERT_TRUE(waitUntil([&] { return top<CreatePdfScreen>() != nullptr; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("create-draft-") + draftId) != nullptr; }, 5000));
    press(QStringLiteral("create-draft-") + draftId);
    editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    // The first editor was closed, so its controller must not be used any more. Both pointers are
    // taken from the new screen.
    controller = editor->controller();
    EXPECT_EQ(controller->draftId(), draftId);
    EXPECT_EQ(controller->document().blocks, saved.blocks);
    EXPECT_EQ(controller->document().name, "Review");
    EXPECT_EQ(controller->frameFor(photoId)->page, fromPage + 1);
    // The picture can arrive after the editor is shown, so the export waits until the controller
    // holds it.
    ASSERT_TRUE(waitUntil([&] { return controller->images().size() == 1; }, 10000));

    // Exported: the dialog, then the PDF read back by the engine.
    press(QStringLiteral("create-export"));
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateExportDialog*>() != nullptr; }, 3000));
    settleWindow();
    auto* exportDialog = scope->findChild<CreateExportDialog*>();
    // The keyboard is in the name field, its text chosen to be typed over.
    auto* exportName = exportDialog->findChild<QLineEdit*>(QStringLiteral("create-export-name"));
    ASSERT_NE(exportName, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), exportName);
    EXPECT_EQ(exportName->selectedText(), QStringLiteral("Review"));
    EXPECT_EQ(exportDialog->findChild<QLabel*>(QStringLiteral("create-export-summary"))->text(),
              QStringLiteral("A4 · %1 pages").arg(controller->layout()->pages.size()));
    exportDialog->findChild<QPushButton*>(QStringLiteral("create-export-cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateExportDialog*>() == nullptr; }, 3000));
    dialogShots(QStringLiteral("create-export"), QStringLiteral("create_export_dialog"), QStringLiteral("create-export-cancel"),
                true);
    press(QStringLiteral("create-export"));
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateExportDialog*>() != nullptr; }, 3000));
    exportDialog = scope->findChild<CreateExportDialog*>();
    // A finished export closes and deletes the dialog while the waits below still ask about it, so
    // they go through a pointer that turns null.
    QPointer<CreateExportDialog> watched(exportDialog);
    // Enter in the name field exports.
    exportName = exportDialog->findChild<QLineEdit*>(QStringLiteral("create-export-name"));
    ASSERT_NE(exportName, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == exportName; }, 3000));
    QTest::keyClick(exportName, Qt::Key_Return);
    // First wait for the export to start, then for it to end. With the second wait alone, a dialog
    // not yet busy would count as finished. Either wait also accepts a dialog that is already
    // gone, for an export quicker than the polling.
    EXPECT_TRUE(waitUntil([&] { return !watched || watched->busy(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->busy(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateExportDialog*>() == nullptr; }, 10000));
    QStringList pdfs;
    QDirIterator it(services->storage()->libraryRoot(), {QStringLiteral("Review*.pdf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        pdfs << it.next();
    }
    // Exactly one file: the dialogs opened earlier and cancelled must not have written any.
    ASSERT_EQ(pdfs.size(), 1);
    const QStringList texts = runTask(services->pdf()->pageTexts(pdfs.first(), [](JobProgress) {}));
    EXPECT_EQ(texts.size(), controller->layout()->pages.size());
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("Quarterly review")));
    // arg() fills both %1 with the same number, so with three pages the last one must contain "3 /
    // 3".
    EXPECT_TRUE(texts.last().contains(QStringLiteral("%1 / %1").arg(texts.size())));
    // The chart's own texts can be found too: its title, a category, a tick.
    const QString all = texts.join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("Sales by region"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("South")));
    EXPECT_TRUE(all.contains(QStringLiteral("Series 1")));
}

TEST_F(CreateEditorTest, APasteOfSeveralCellsByMenuOrKeysSpreadsOverTheTable)
{
    ASSERT_NE(openStart(), nullptr);
    press(QStringLiteral("create-start-blank"));
    CreateEditorScreen* editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    press(QStringLiteral("create-tool-chart"));
    press(QStringLiteral("create-chart-edit"));
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateChartDialog*>() != nullptr; }, 3000));
    auto* dialog = scope->findChild<CreateChartDialog*>();
    // The untouched grid of 4 rows by 2 columns, from which the expected result is built below.
    const CreateGrid before = dialog->chart().cells;

    // The context menu's Paste at row 1, column 1: two rows of three values.
    QApplication::clipboard()->setText(QStringLiteral("1\t2\t3\n4\t5\t6"));
    auto* cell = dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-0-4x2-1-1"));
    ASSERT_NE(cell, nullptr);
    // Over the cell's own text, selected: the field's whole new text is the paste.
    cell->selectAll();
    // The menu belongs to its field, which the paste replaces.
    QPointer<QMenu> menu(cell->createStandardContextMenu());
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        // The action's text can hold a mnemonic mark and, after a tab, the shortcut, as in
        // "&Paste" followed by Ctrl+V. So the mark is removed and the beginning alone is compared.
        if (QString(action->text()).remove(QLatin1Char('&')).startsWith(QLatin1String("Paste"))) {
            paste = action;
        }
    }
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog->generation() == 1; }, 2000));
    // If the menu went away with its field, data() is null and the delete does nothing.
    delete menu.data();
    // Starting at column 1, three values reach column 3, so the table needs four columns. Rows 1
    // and 2 already exist, so it stays at four rows. The old two columns keep their content, and
    // new cells outside the paste are empty.
    CreateGrid expected = TableBlock::empty(4, 4);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            expected[r][c] = before[r][c];
        }
    }
    expected[1][1] = QStringLiteral("1");
    expected[1][2] = QStringLiteral("2");
    expected[1][3] = QStringLiteral("3");
    expected[2][1] = QStringLiteral("4");
    expected[2][2] = QStringLiteral("5");
    expected[2][3] = QStringLiteral("6");
    EXPECT_EQ(dialog->chart().cells, expected);
    auto* spread = dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-1-4x4-2-3"));
    ASSERT_NE(spread, nullptr);
    EXPECT_EQ(spread->text(), QStringLiteral("6"));

    // Ctrl+V in a label cell goes the same way; a single value pastes like typing.
    QApplication::clipboard()->setText(QStringLiteral("East\t8"));
    auto* label = dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-1-4x4-3-0"));
    ASSERT_NE(label, nullptr);
    label->setFocus();
    label->selectAll();
    // Both values fit, so the table stays 4 by 4, yet the paste still counts as a new generation
    // because it fills more than one cell.
    QTest::keyClick(label, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return dialog->generation() == 2; }, 2000));
    EXPECT_EQ(dialog->chart().cells[3][0], QStringLiteral("East"));
    EXPECT_EQ(dialog->chart().cells[3][1], QStringLiteral("8"));
    // With no tab or line break this is plain text for one field. The generation stays at 2, so
    // the grid is not rebuilt and the pointer to the field is still good afterwards. The cell was
    // empty, so nothing has to be selected first.
    QApplication::clipboard()->setText(QStringLiteral("42"));
    auto* value = dialog->findChild<QLineEdit*>(QStringLiteral("chart-cell-2-4x4-3-2"));
    ASSERT_NE(value, nullptr);
    value->setFocus();
    QTest::keyClick(value, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(dialog->generation(), 2);
    EXPECT_EQ(dialog->chart().cells[3][2], QStringLiteral("42"));
    EXPECT_EQ(value->text(), QStringLiteral("42"));
    dialog->findChild<QPushButton*>(QStringLiteral("chart-cancel"))->click();
    ASSERT_TRUE(waitUntil([&] { return scope->findChild<CreateChartDialog*>() == nullptr; }, 3000));
}

TEST_F(CreateEditorTest, ThePanelsButtonsAndSlidersKeepWhatWasTyped)
{
    ASSERT_NE(openStart(), nullptr);
    press(QStringLiteral("create-start-blank"));
    CreateEditorScreen* editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    CreateEditorController* controller = editor->controller();
    // Adds to the end of the block's text. The field is looked up on each call because a button
    // press may have rebuilt the panel, and the cursor is moved because a new field starts with it
    // at the beginning.
    const auto typeMore = [&](const QString& more) {
        ASSERT_TRUE(
            waitUntil([&] { return named<QPlainTextEdit>(QStringLiteral("create-content")) != nullptr; }, 3000));
        auto* content = named<QPlainTextEdit>(QStringLiteral("create-content"));
        content->setFocus();
        content->moveCursor(QTextCursor::End);
        QTest::keyClicks(content, more);
        QApplication::processEvents();
    };

    // Text typed, then a button of the panel, then more text: each button
    // changes its own field and keeps the text typed before it.
    press(QStringLiteral("create-tool-text"));
    ASSERT_TRUE(controller->selected() && controller->selected()->is<TextBlock>());
    // Starts from the block's default text and then grows with each round, so the comparison
    // covers everything typed so far and not just the latest piece.
    QString typed = controller->selected()->as<TextBlock>()->text;
    const struct {
        const char* control;
        std::function<bool(const TextBlock&)> applied;
    } controls[] = {
        {"create-bold", [](const TextBlock& t) { return t.bold; }},
        {"create-size-more", [](const TextBlock& t) { return t.fontSize == 13; }},
        {"create-align-center", [](const TextBlock& t) { return t.align == CreateAlign::center; }},
        {"create-color-2", [](const TextBlock& t) { return t.color == createTextColors[2]; }},
        {"create-numbers", [](const TextBlock& t) { return t.list == CreateListStyle::numbered; }},
    };
    // A control that worked from a copy of the block made when the panel was built would bring
    // back the old text. Typing right before each press makes that visible.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control);
        const QString more = QStringLiteral(" then ") + QString::fromLatin1(c.control);
        typeMore(more);
        typed += more;
        ASSERT_EQ(controller->selected()->as<TextBlock>()->text, typed);
        press(QString::fromLatin1(c.control));
        // A copy, so both checks look at the same state of the block.
        const TextBlock now = *controller->selected()->as<TextBlock>();
        EXPECT_EQ(now.text, typed);
        EXPECT_TRUE(c.applied(now));
    }
    // The panel built again shows the text as typed.
    ASSERT_TRUE(waitUntil([&] { return named<QPlainTextEdit>(QStringLiteral("create-content")) != nullptr; }, 3000));
    EXPECT_EQ(named<QPlainTextEdit>(QStringLiteral("create-content"))->toPlainText(), typed);

    // A photo's caption, then its alignment and its width slider.
    press(QStringLiteral("create-tool-photo"));
    ASSERT_TRUE(waitUntil([&] { return named<QLineEdit>(QStringLiteral("create-caption")) != nullptr; }, 3000));
    const QString photoId = *controller->selectedId();
    typeInto(named<QLineEdit>(QStringLiteral("create-caption")), QStringLiteral("Harbour at dawn"));
    press(QStringLiteral("create-align-right"));
    // Reads the block again on each call, so the checks see the document as it is at that moment.
    const auto photo = [&] { return *blockOfKind(controller, CreateBlockKind::photo)->as<PhotoBlock>(); };
    EXPECT_EQ(photo().caption, QStringLiteral("Harbour at dawn"));
    EXPECT_EQ(photo().align, CreateAlign::right);
    // Changed once more and left unread, so the slider is the first control to act after this
    // typing and must keep it.
    typeInto(named<QLineEdit>(QStringLiteral("create-caption")), QStringLiteral("Harbour at noon"));

    // The width follows a drag of the slider's handle to the middle, the
    // slider standing under the pointer all the way.
    LabeledSlider* width = nullptr;
    for (LabeledSlider* s : named(QStringLiteral("create-properties"))->findChildren<LabeledSlider*>()) {
        if (s->isVisible()) {
            width = s;
        }
    }
    ASSERT_NE(width, nullptr);
    QPointer<QSlider> slider = width->slider();
    // QSlider's own method for filling this option is protected, so the test fills in what the
    // style needs to work out where the handle and the groove are.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const double startWidth = photo().widthFraction;
    // Pressing on the handle itself picks it up. A press on the groove could move the slider by a
    // step or a jump, depending on the style.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(slider->isSliderDown());
    QList<double> seen;
    for (int i = 1; i <= 6; ++i) {
        // An even walk from the handle to the middle of the groove: half way at i = 3, there at i
        // = 6. Multiplying before dividing matters with whole numbers, since i / 6 alone would be
        // 0 up to the last step.
        const QPoint at(handle.center().x() + (groove.left() + groove.width() / 2 - handle.center().x()) * i / 6,
                        handle.center().y());
        QMouseEvent move(QEvent::MouseMove, QPointF(at), slider->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        QApplication::processEvents();
        // Each move changes the document, which could lead to a rebuilt panel. The drag would then
        // lose its slider, and the QPointer shows that as null.
        ASSERT_TRUE(slider) << "the slider was built again during the drag";
        seen << photo().widthFraction;
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(groove.left() + groove.width() / 2, handle.center().y()));
    settleWindow();
    // From the full width, every step narrowed the photo a little more,
    // down to about the middle.
    ASSERT_EQ(startWidth, 1);
    EXPECT_LT(seen.first(), startWidth);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_LT(seen[i], seen[i - 1]) << i;
    }
    // The tolerance leaves room for pixel rounding and for the size of the handle, which depends
    // on the style.
    EXPECT_NEAR(photo().widthFraction, 0.55, 0.1);
    EXPECT_EQ(photo().caption, QStringLiteral("Harbour at noon"));
    EXPECT_EQ(photo().align, CreateAlign::right);
    EXPECT_EQ(controller->selectedId(), photoId);
    // The whole drag is one step to undo.
    controller->undo();
    EXPECT_NEAR(photo().widthFraction, startWidth, 1e-9);
    EXPECT_EQ(photo().caption, QStringLiteral("Harbour at noon"));
}

TEST_F(CreateEditorTest, AStampsDeleteKnobSaysWhatItDoes)
{
    ASSERT_NE(openStart(), nullptr);
    press(QStringLiteral("create-start-blank"));
    CreateEditorScreen* editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    CreateEditorController* controller = editor->controller();
    controller->dropTextStamp(QPointF(0.5, 0.3), 0, QStringLiteral("Ada Lovelace"), 0.3);
    ASSERT_EQ(controller->document().stamps.size(), 1);
    // The stamp is selected before the page is asked for its knobs, and the window settles so that
    // the page view has taken the selection in.
    controller->selectStamp(controller->document().stamps.first().id);
    settleWindow();
    CreatePageView* sheet = editor->canvas()->pageView(0);
    ASSERT_NE(sheet, nullptr);
    const auto knob = sheet->stampDeleteKnob();
    ASSERT_TRUE(knob.has_value());
    // Sends the tooltip request straight to the page, so the test need not hover and wait for the
    // usual delay. The event carries the point both in the page's coordinates and on the screen.
    const auto askTip = [&](QPointF at) {
        QHelpEvent help(QEvent::ToolTip, at.toPoint(), sheet->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(sheet, &help);
    };
    askTip(*knob);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Remove"));
    // The resize knob and the page have none: the tip goes.
    askTip(*sheet->stampResizeKnob());
    // Qt hides a tooltip after a short delay, so its disappearance is waited for and not checked
    // at once.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }, 2000));
    keep(QStringLiteral("create_stamp_selected"));
}

TEST_F(CreateEditorTest, DamagedAndNewerDraftsSayWhyTheyDoNotOpenAndCanBeDeleted)
{
    const QString folder = runTask(services->storage()->privateFolder(QStringLiteral("create_drafts")));
    // Writes a draft by hand into the drafts folder. The file is closed when the lambda ends, so
    // its content is on disk before the start screen reads the list. That is why both drafts are
    // written before openStart.
    const auto draft = [&](const QString& id, const QByteArray& json) {
        QDir().mkpath(QDir(folder).filePath(id));
        QFile file(QDir(folder).filePath(id + QStringLiteral("/draft.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    // The text breaks off inside the list, so it is not valid JSON. The second draft is well
    // formed but carries version 2, so the two cases are refused for different reasons.
    draft(QStringLiteral("dbroken"), "{\"v\": 1, \"blocks\": [");
    draft(QStringLiteral("dfuture"), R"({"v": 2, "name": "From the future", "blocks": []})");
    CreatePdfScreen* start = openStart();
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("create-draft-dfuture")) != nullptr; }, 3000));
    // A card without a state label gives an empty text, so the comparison fails with a readable
    // message.
    const auto stateOf = [&](const QString& id) {
        auto* label = named(QStringLiteral("create-draft-") + id)->findChild<QLabel*>(QStringLiteral("create-draft-state"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(stateOf(QStringLiteral("dbroken")), QString::fromUtf8("This draft can’t be read. You can delete it."));
    EXPECT_EQ(stateOf(QStringLiteral("dfuture")),
              QStringLiteral("Saved by a newer version of Orvel. Update Orvel to open it."));
    shotsOf(QStringLiteral("create_start_drafts"));

    // Choosing one opens nothing; its delete button still works.
    press(QStringLiteral("create-draft-dfuture"));
    // Nothing is to open: what is queued has run: no wrong open.
    drainEvents();
    EXPECT_EQ(top<CreatePdfScreen>(), start);
    // Each of these cards has a delete button of the same name, so it is looked up inside its own
    // card. press() would take the first visible one, which might belong to the other draft.
    auto* remove = qobject_cast<QAbstractButton*>(
        named(QStringLiteral("create-draft-dbroken"))->findChild<QToolButton*>(QStringLiteral("create-draft-delete")));
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QLatin1String("confirm"); }, 3000));
    // The last button of the confirm dialog is the one that goes ahead.
    overlay()->dialog()->findChildren<QPushButton*>().last()->click();
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("create-draft-dbroken")) == nullptr; }, 3000));
    // The draft's whole folder is gone, not just its file, and the other draft is left as it was.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("dbroken"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("dfuture/draft.json"))));
}

TEST_F(CreateEditorTest, LeavingAfterAnEditAsksAndLeavesNoDraft)
{
    ASSERT_NE(openStart(), nullptr);
    // US Letter, then the report card.
    auto* paper = named<ChoiceSegments>(QStringLiteral("create-paper"));
    ASSERT_NE(paper, nullptr);
    // The segments are areas painted in one widget and not buttons, so press() cannot reach them.
    // The click goes to the middle of the second segment.
    QTest::mouseClick(paper, Qt::LeftButton, {}, paper->segmentRect(1).center().toPoint());
    press(QStringLiteral("create-start-report"));
    CreateEditorScreen* editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->controller()->document().settings.paper, TemplatePaper::usLetter);
    press(QStringLiteral("create-add-spacer"));
    EXPECT_TRUE(editor->controller()->dirty());
    // Kept as a task because it cannot finish while the question is open. Waiting for it here
    // would block before the test could answer.
    QCoro::Task<bool> leaving = navigator()->maybePop();
    ASSERT_TRUE(waitUntil([&] { return dialogKind() == QLatin1String("confirm"); }, 3000));
    // Asking has not closed anything yet: the editor is still the top screen until the answer is
    // given.
    EXPECT_EQ(top<CreateEditorScreen>(), editor);
    overlay()->dialog()->findChildren<QPushButton*>().last()->click();
    ASSERT_TRUE(waitUntil([&] { return top<CreatePdfScreen>() != nullptr; }, 3000));
    auto* start = top<CreatePdfScreen>();
    ASSERT_TRUE(waitUntil([&] { return start->drafts().has_value() && start->drafts()->isEmpty(); }, 3000));
    // The store is asked directly too, so the empty list on the screen is not just a display that
    // was not refreshed.
    EXPECT_TRUE(runTask(services->createDrafts()->list()).isEmpty());
}

TEST(CreateCanvasScale, FitsThePaneWidth)
{
    struct Case {
        double pane;
        double expected;
    };
    const double a4 = 595.28;
    // A pane of 500 leaves 452 after 48 for margins. 100 would leave 52, so the page is held at a
    // width of 200. 5000 would give a scale of about 8.3, which is capped at 1.4.
    for (const Case& c : {Case{500, 452 / a4}, Case{100, 200 / a4}, Case{5000, 1.4}}) {
        EXPECT_NEAR(CreateCanvas::fittedScale(c.pane, a4), c.expected, 1e-9) << c.pane;
    }
}

TEST(CreateKinds, BlockSummaries)
{
    const auto l10n = currentL10n();
    const auto text = [](QString value) {
        TextBlock block;
        block.text = std::move(value);
        return CreateBlock::make(block);
    };
    ChartBlock untitled;
    struct Case {
        CreateBlock block;
        QString summary;
    };
    // Text is shown by its first line without the blank space around it. 28 characters fit whole,
    // while 29 are cut to 28 plus an ellipsis. The blocks with no text of their own, among them a
    // chart without a title, are called by their kind.
    const QList<Case> cases{
        {text("\n  First line\nsecond"), "First line"},
        {text(QString(28, 'a')), QString(28, 'a')},
        {text(QString(29, 'b')), QString(28, 'b') + QStringLiteral("…")},
        {CreateBlock::make(TableBlock{}), "Table"},
        {CreateBlock::make(PhotoBlock{}), "Photo"},
        {CreateBlock::make(untitled), "Chart"},
        {CreateBlock::make(SpacerBlock{}), "Spacer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(createBlockSummary(*l10n, c.block), c.summary);
    }
}

} // namespace
} // namespace orvel::testing

#include "create_editor_screen_test.moc"
