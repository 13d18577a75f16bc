// Walks the screens that hold work not yet saved: each says so to the frame
// (UnsavedWorkScreen), and with real work on it (a placed mark, a stroke, a
// box, a typed field, an edit, an imported page) every way out of the window
// (the tab's close key, Ctrl+W, a hand-over of two files from a later start,
// closing the window, File > Exit, the rail) either leaves it alone or asks
// first; kept, the work stays as it was.
#include "app/screens/shell/shell_fixture.h"

#include "app_start.h"
#include "screens/annotate/annotate_pdf_screen.h"
#include "screens/annotate/markup_page_view.h"
#include "screens/create/create_editor_screen.h"
#include "screens/editors/sheet_editor_screen.h"
#include "screens/editors/text_editor_screen.h"
#include "screens/image/image_editor_screen.h"
#include "screens/ocr/scan_review_screen.h"
#include "screens/pdf/fill_form_screen.h"
#include "screens/pdf/organize_pdf_screen.h"
#include "screens/pdf/redact_pdf_screen.h"
#include "screens/shell/incoming_shares.h"
#include "screens/signatures/place_signature_screen.h"
#include "screens/signatures/sign_pdf_screen.h"
#include "screens/signing/request_signature_screen.h"
#include "screens/templates/template_field.h"
#include "screens/templates/template_flow_screen.h"
#include "services/library/storage_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include "core/async_tasks.h"
#include "support/numbered_pdf.h"
#include "support/pdf_file.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Plays the user at the file dialog: answers with the files set beforehand.
class AnsweringSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Read when the timer fires, not when openFiles is called. A test sets it before it starts the
    // tool that asks for files.
    QStringList answer;

    // The list and the flag passed in are ignored, so the answer has to fit what the calling tool
    // accepts.
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        // The answer comes from the event loop, after the caller has returned, so callers meet the
        // same order as with a dialog that stays open for a while. The timer is bound to this
        // object, so nothing is called once the selector is gone.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    // Gives no path, and does so before returning, unlike openFiles.
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// One page with a text field "name".
QByteArray formPdf()
{
    // The references count on the strings being objects 1 to 6 in this order: catalog, page tree,
    // page, page content, the field's widget, font. An object put in between would shift the
    // numbers behind it. The field already holds "Ada", so a test has to type something else to
    // make a change.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >>"
        " /DA (/Helv 12 Tf 0 g) >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>",
        "<< /Length 5 >>\nstream\nBT ET\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /DA (/Helv 12 Tf 0 g)"
        " /Rect [50 700 250 720] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// Walks real screens in a real window. Each test opens a screen through open, openDocument or a
// push of its own, puts work on it, and reads the leave question through keepButton and
// discardButton. closeTabs throws away what is left, between screens as well as at the end.
class UnsavedWorkWalkTest : public ShellAppTest {
protected:
    // Registered in the constructor because the services are built from the registry in SetUp. A
    // plugin added after that would come too late for them.
    UnsavedWorkWalkTest() { plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector); }

    // The order matters: the base builds the services, then the tools get their screens, and the
    // window comes last because it is shown on top of both.
    void SetUp() override
    {
        ShellAppTest::SetUp();
        registerAppScreens();
        showApp();
    }

    void TearDown() override
    {
        // Has to run while the window and its services still stand. A failed assertion can leave a
        // screen with unsaved work behind, and this drops it without a question before the base
        // class tears down.
        closeTabs();
        ShellAppTest::TearDown();
    }

    // Writing the same name again replaces the file, so a step that runs more than once may call
    // this each time.
    QString writePdf(const QString& name, int pages)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(numberedPdf(pages));
        return path(name);
    }
    QString image(const QString& name, QSize size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(0x11, 0x22, 0x88));
        EXPECT_TRUE(picture.save(path(name)));
        return path(name);
    }
    // Writes bytes under the library root and gives the path.
    QString libraryFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = QDir(services->storage()->libraryRoot()).filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }
    // Opens id on files in its tab and answers the screen on its first page.
    QWidget* open(ToolId id, QStringList files)
    {
        // The task is left to run by itself, and the wait looks at the name of the top route
        // instead. navigator() is asked anew on each look and again after the wait, because
        // opening a tool can bring another tab's stack to the front.
        unawaited(openTool(navigator(), id, std::nullopt, files));
        if (!waitUntil([&] { return topName() == toolRouteName(id); }, 3000)) {
            return nullptr;
        }
        return navigator()->top()->content();
    }
    // Opens file in its document tab, as a drop does.
    bool openDocument(const QString& file)
    {
        unawaited(openFile(QPointer<QWidget>(navigator()), file));
        WorkspaceController* workspace = app->workspace();
        // Both halves are needed: the document view has to be in front, and the document has to be
        // this one, not one opened earlier.
        return waitUntil([&] { return workspace->onDocument() && workspace->activeDocument() == file; }, 20000);
    }
    // Gives null for a missing stack, an empty one, or a top screen of another type. That lets a
    // wait poll it while the screen is still on its way.
    template <class T>
    static T* topOf(Navigator* stack)
    {
        Route* top = stack ? stack->top() : nullptr;
        return top ? qobject_cast<T*>(top->content()) : nullptr;
    }
    bool click(const QString& name)
    {
        QAbstractButton* button = nullptr;
        waitUntil([&] { return (button = scope->findChild<QAbstractButton*>(name)) && button->isVisible(); }, 3000);
        // QAbstractButton::click does nothing on a disabled button, so that case is reported as a
        // failure instead of passing as a click without effect.
        if (!button || !button->isEnabled()) {
            return false;
        }
        button->click();
        settleWindow();
        return true;
    }
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // Selecting first makes the typed text replace the old one: "Ada" becomes "Grace", not
        // "AdaGrace".
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // A pen stroke across the middle of a page layer.
    static void stroke(QWidget* layer)
    {
        // sendEvent delivers on the spot and straight to the layer, so the stroke does not depend
        // on the real pointer or on what lies over the layer.
        const auto send = [layer](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, layer->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(layer, &event);
        };
        // Positions are fractions of the layer, so the layer must have its final size by now. On a
        // layer 1000 pixels wide the pen goes down at 200, moves through 260, 320 and so on to
        // 680, and lifts at 700, sinking one pixel with each move.
        const double y = layer->height() / 2.0;
        send(QEvent::MouseButtonPress, {layer->width() * 0.2, y}, Qt::LeftButton);
        for (int s = 1; s <= 8; ++s) {
            send(QEvent::MouseMove, {layer->width() * (0.2 + 0.06 * s), y + s}, Qt::LeftButton);
        }
        // The last argument holds the buttons still down, and after the release there are none.
        send(QEvent::MouseButtonRelease, {layer->width() * 0.7, y + 8}, Qt::NoButton);
    }
    // The leave question's buttons: the one that keeps the work, the one that lets it go.
    QPushButton* keepButton() const { return questionButton(true); }
    QPushButton* discardButton() const { return questionButton(false); }
    // Looks only at a dialog of the kind "confirm" and gives null for anything else, so waits can
    // poll it. The keeping button is known by its English label "Cancel"; the other one is the
    // first button with a different label. A changed label or language would swap or lose them.
    QPushButton* questionButton(bool keep) const
    {
        if (!overlay() || !overlay()->dialog() || dialogKind() != QLatin1String("confirm")) {
            return nullptr;
        }
        for (QPushButton* b : overlay()->dialog()->findChildren<QPushButton*>()) {
            if ((b->text() == QStringLiteral("Cancel")) == keep) {
                return b;
            }
        }
        return nullptr;
    }
    // Closes every tab and what lies over home, work and all.
    void closeTabs()
    {
        // There is no window when SetUp failed before building it, and TearDown still comes here.
        if (!app) {
            return;
        }
        WorkspaceController* workspace = app->workspace();
        // The count is a stop: a tab that refuses to close ends the loop after 32 rounds instead
        // of hanging the run. The first tab is taken each time, since the others move up when it
        // goes.
        for (int left = 32; left > 0 && !workspace->tabs().isEmpty(); --left) {
            const WorkspaceController::Tab tab = workspace->tabs().first();
            if (tab.stack) {
                while (tab.stack && tab.stack->depth() > 1) {
                    Route* top = tab.stack->top();
                    // Clearing the guard before removing the route lets it go without asking. The
                    // root route stays, as the loop ends at depth 1, and leaves with the tab.
                    top->setPopGuard({});
                    tab.stack->remove(top);
                }
            }
            runTask(workspace->closeTab(0));
        }
        // No tab has the index -1, which stands for home here. With home in front, closeRoutes
        // then clears what lies over it, such as the scan review.
        workspace->showTab(-1);
        closeRoutes();
    }

    AnsweringSelector selector;
};

// Every screen of the tools that hold placed, typed or arranged work tells the frame about it.
TEST_F(UnsavedWorkWalkTest, EveryScreenThatHoldsWorkTellsTheFrame)
{
    const QString pdf = writePdf(QStringLiteral("walk.pdf"), 2);
    const ToolId holders[] = {ToolId::signPdf,     ToolId::annotatePdf,   ToolId::redactPdf,
                              ToolId::organizePdf, ToolId::fillForm,      ToolId::imagesToPdf,
                              ToolId::imageEditor, ToolId::passportPhoto, ToolId::sendForSignature};
    for (ToolId id : holders) {
        SCOPED_TRACE(toString(id).toStdString());
        // Checked before opening, so a tool without a registered screen fails here and not as a
        // timeout in open.
        ASSERT_TRUE(hasToolScreen(id));
        // These three work on pictures and are opened without files. The others get the PDF.
        const bool takesPdf = id != ToolId::imagesToPdf && id != ToolId::passportPhoto && id != ToolId::imageEditor;
        QWidget* screen = open(id, takesPdf ? QStringList{pdf} : QStringList{});
        ASSERT_NE(screen, nullptr);
        // A null holder means the frame cannot know about the screen's work, so nothing would ask
        // before it is closed.
        UnsavedWorkScreen* holder = unsavedWorkOf(navigator()->top());
        ASSERT_NE(holder, nullptr);
        // Just opened, nothing is lost by leaving.
        EXPECT_FALSE(holder->hasUnsavedWork());
        closeRoutes();
    }
}

// With real work on a screen, every way out asks first (or leaves the tab
// alone), and keeping the work leaves the screen as it was.
TEST_F(UnsavedWorkWalkTest, EveryWayOutAsksBeforeWorkIsThrownAway)
{
    const QString inkFile = image(QStringLiteral("ink.png"), QSize(200, 100));
    const QString pdf = writePdf(QStringLiteral("work.pdf"), 2);
    const QString form = path(QStringLiteral("form.pdf"));
    {
        QFile out(form);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(formPdf());
    }

    // The functions only run when the loop below reaches their row. Each one starts from a window
    // whose tabs were closed after the row before, and each waits for its screen to load before
    // putting work on it.
    const struct {
        const char* name;
        // Opens the screen, puts work on it and answers it (null when it could not).
        std::function<QWidget*()> work;
    } screens[] = {
        {"Sign PDF",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<SignPdfScreen*>(open(ToolId::signPdf, {pdf}));
             if (!screen || !waitUntil([&] { return screen->hasPageImage(); }, 10000)) {
                 return nullptr;
             }
             screen->place(inkFile, 2, false);
             return screen;
         }},
        {"Organize",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<OrganizePdfScreen*>(open(ToolId::organizePdf, {pdf}));
             // Rotating page 0 needs a page, and the list can be empty while the file is still
             // loading.
             if (!screen || !waitUntil([&] { return !screen->loading() && !screen->pages().isEmpty(); }, 10000)) {
                 return nullptr;
             }
             screen->rotate(0);
             return screen;
         }},
        {"Place signature",
         [&]() -> QWidget* {
             // A received PDF's place step, over the document's tab.
             if (!openDocument(pdf)) {
                 return nullptr;
             }
             Navigator* tab = navigator();
             // Not awaited, because choose answers only when the screen is confirmed or left.
             // Waiting for it here would never reach the steps below.
             unawaited(PlaceSignatureScreen::choose(tab, pdf, inkFile, std::nullopt));
             PlaceSignatureScreen* screen = nullptr;
             if (!waitUntil([&] { return (screen = topOf<PlaceSignatureScreen>(tab)) && screen->loaded(); }, 10000)) {
                 return nullptr;
             }
             settleWindow();
             screen->moveTo(QPointF(40, 40), QSizeF(400, 500));
             return screen;
         }},
        {"Annotate",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<AnnotatePdfScreen*>(open(ToolId::annotatePdf, {pdf}));
             if (!screen
                 || !waitUntil([&] { return screen->pageShown() && !screen->busy() && screen->pageView(); }, 20000)) {
                 return nullptr;
             }
             // The stroke is measured from the layer's width and height, so the layout has to be
             // finished first.
             settleWindow();
             stroke(screen->pageView()->layer());
             return screen;
         }},
        {"Redact",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<RedactPdfScreen*>(open(ToolId::redactPdf, {pdf}));
             if (!screen || !waitUntil([&] { return screen->inspection() && screen->imagePage(); }, 10000)) {
                 return nullptr;
             }
             screen->addBox({0.1, 0.1, 0.4, 0.1});
             return screen;
         }},
        {"Fill form",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<FillFormScreen*>(open(ToolId::fillForm, {form}));
             if (!screen
                 || !waitUntil([&] { return !screen->loading() && screen->textField(QStringLiteral("name")); },
                               15000)) {
                 return nullptr;
             }
             typeInto(screen->textField(QStringLiteral("name")), QStringLiteral("Grace"));
             return screen;
         }},
        {"Text editor",
         [&]() -> QWidget* {
             const QString file = libraryFile(QStringLiteral("memo.txt"), "Hello\n");
             if (!openDocument(file)) {
                 return nullptr;
             }
             // The editor is pushed straight onto the document's stack, so the tab holds the
             // document below and the work above it.
             auto* editor = new TextEditorScreen(file);
             navigator()->push(new Route(QStringLiteral("/edit"), editor));
             if (!waitUntil([&] { return editor->viewState() == TextEditorScreen::ViewState::editing; }, 20000)) {
                 return nullptr;
             }
             // The letter is typed into the open field and nothing commits it, so this row covers
             // text that is still being entered.
             editor->startEdit(0);
             QTest::keyClicks(editor->field(), QStringLiteral("x"));
             return editor;
         }},
        {"Sheet editor",
         [&]() -> QWidget* {
             const QString file = libraryFile(QStringLiteral("sums.csv"), "a,b\n1,2\n");
             if (!openDocument(file)) {
                 return nullptr;
             }
             auto* editor = new SheetEditorScreen(file);
             navigator()->push(new Route(QStringLiteral("/edit"), editor));
             if (!waitUntil([&] { return editor->session() != nullptr; }, 20000)) {
                 return nullptr;
             }
             // 7 stands nowhere in the file, so the commit is a real change to the cell it lands
             // in.
             editor->commit(1, 1, QStringLiteral("7"));
             return editor;
         }},
        {"Image editor",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<ImageEditorScreen*>(open(ToolId::imageEditor, {inkFile}));
             if (!screen || !waitUntil([&] { return screen->file().has_value(); }, 10000)) {
                 return nullptr;
             }
             screen->rotate();
             return screen;
         }},
        {"Create",
         [&]() -> QWidget* {
             if (!open(ToolId::createPdf, {})) {
                 return nullptr;
             }
             // Kept before the click because the editor is expected on this same stack, above the
             // tool's start page.
             Navigator* tab = navigator();
             if (!click(QStringLiteral("create-start-report"))) {
                 return nullptr;
             }
             CreateEditorScreen* editor = nullptr;
             if (!waitUntil([&] { return (editor = topOf<CreateEditorScreen>(tab)) && editor->isVisible(); }, 5000)
                 || !click(QStringLiteral("create-add-spacer"))) {
                 return nullptr;
             }
             return editor;
         }},
        {"Scan review",
         [&]() -> QWidget* {
             // Scans imported from the home page: the review lies over home.
             selector.answer = {image(QStringLiteral("scan1.png"), QSize(300, 420))};
             unawaited(openTool(navigator(), ToolId::importScans));
             ScanReviewScreen* screen = nullptr;
             if (!waitUntil(
                     [&] {
                         // Looks at the home stack by name and not at navigator(), because the
                         // review opens there. That makes this the row where onHome is true below.
                         return (screen = topOf<ScanReviewScreen>(app->workspace()->homeNavigator()))
                             && screen->isVisible() && !screen->pages().isEmpty();
                     },
                     30000)) {
                 return nullptr;
             }
             return screen;
         }},
        {"Images to PDF",
         [&]() -> QWidget* { return open(ToolId::imagesToPdf, {image(QStringLiteral("page.png"), QSize(300, 420))}); }},
        {"Passport photo",
         [&]() -> QWidget* {
             // As with the images above, the file handed over is the work itself. No edit follows,
             // and the loop waits until the screen reports it.
             return open(ToolId::passportPhoto, {image(QStringLiteral("face.png"), QSize(600, 800))});
         }},
        {"Templates",
         [&]() -> QWidget* {
             if (!open(ToolId::templates, {})) {
                 return nullptr;
             }
             auto* flow = new TemplateFlowScreen(TemplateKind::formalLetter);
             navigator()->push(new Route(toolRouteName(ToolId::templates), flow));
             if (!waitUntil([&] { return flow->isVisible(); }, 5000)) {
                 return nullptr;
             }
             flow->field(QStringLiteral("body"))->textEdit()->setPlainText(QStringLiteral("Dear reader,"));
             return flow;
         }},
        {"Signing request",
         [&]() -> QWidget* {
             auto* screen = qobject_cast<RequestSignatureScreen*>(open(ToolId::sendForSignature, {pdf}));
             if (!screen || !waitUntil([&] { return screen->nameField(0) != nullptr; }, 10000)) {
                 return nullptr;
             }
             typeInto(screen->nameField(0), QStringLiteral("Ada Lovelace"));
             return screen;
         }},
    };
    WorkspaceController* workspace = app->workspace();
    for (const auto& entry : screens) {
        SCOPED_TRACE(entry.name);
        // Guarded, because the screen may be destroyed by a way out. A null pointer then shows the
        // loss, and the discard step at the end waits for exactly that.
        QPointer<QWidget> screen = entry.work();
        ASSERT_NE(screen, nullptr);
        Route* route = Route::of(screen);
        ASSERT_NE(route, nullptr);
        QPointer<Navigator> tab = route->navigator();
        ASSERT_NE(tab, nullptr);
        // The home page's stack has no close key; everything above its root asks to leave.
        const bool onHome = tab == workspace->homeNavigator();
        // A plain pointer into the screen's side, valid only while the screen lives. Check screen
        // before using it after any way out.
        UnsavedWorkScreen* holder = unsavedWorkOf(route);
        ASSERT_NE(holder, nullptr);
        // Some work is reported only after the screen has loaded or taken in its file, so this
        // waits instead of checking once.
        ASSERT_TRUE(waitUntil([&] { return holder->hasUnsavedWork(); }, 20000));
        // Looks the tab up by its stack each time, since its index can change when other tabs come
        // or go. If no tab matches, index stays -1, which brings home to the front.
        const auto front = [&] {
            const QList<WorkspaceController::Tab> tabs = workspace->tabs();
            int index = -1;
            for (int i = 0; i < tabs.size(); ++i) {
                index = tabs[i].stack == tab ? i : index;
            }
            workspace->showTab(index);
        };

        // asks says whether the question is expected. Work in a tab stays there when the rail or a
        // hand-over shows something else, so both expect no question. Work over home would be
        // lost, so for the scan review both must ask.
        const struct {
            const char* name;
            bool asks;
            std::function<void()> leave;
        } ways[] = {
            {"tab close key", true, [&] { unawaited(workspace->closeTab(workspace->shownTab())); }},
            {"Ctrl+W", true, [&] { shell()->trigger(ShellIntent::close); }},
            {"window close", true, [&] { scope->close(); }},
            {"File > Exit", true, [&] { shell()->trigger(ShellIntent::quit); }},
            {"rail", onHome, [&] { unawaited(workspace->open(WorkspaceDestination::settings)); }},
            {"hand-over of two files", onHome,
             [&] {
                 app->findChild<IncomingShares*>()->onFiles({pdf, writePdf(QStringLiteral("more.pdf"), 1)});
             }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            // Wrapped in a QByteArray to compare the text; == on two char pointers would compare
            // addresses.
            if (onHome && QByteArray(way.name) == "tab close key") {
                continue;
            }
            // The way before may have left settings or another document in front, so each way
            // starts again from the work's own stack.
            front();
            ASSERT_EQ(navigator(), tab.data());
            way.leave();
            if (way.asks) {
                ASSERT_TRUE(waitUntil([&] { return keepButton() != nullptr; }, 5000));
                // The question stands over the work it is about.
                EXPECT_EQ(navigator(), tab.data());
                keepButton()->click();
                // The dialog has to be gone before the next way, or its question would be taken
                // for the new one.
                ASSERT_TRUE(waitUntil([&] { return !overlay() || !overlay()->dialog(); }, 3000));
                settleWindow();
                // The files handed over are offered in a sheet over the work kept.
                while (tab && tab->top() != route && tab->top() && tab->routes().contains(route)) {
                    // Stops at the work's own route. The test that the stack still contains it
                    // keeps this from popping everything when the route has been lost, which the
                    // checks below then report.
                    tab->pop();
                }
            } else {
                // Settling first gives an unwanted question time to appear, so the check for none
                // means something. closeRoutes then clears what the way out opened in front.
                settleWindow();
                EXPECT_EQ(keepButton(), nullptr);
                closeRoutes();
            }
            settleWindow();
            // These two come first because the checks after them read holder, route and tab, which
            // are only valid while the screen and its stack live.
            ASSERT_NE(screen, nullptr);
            ASSERT_NE(tab, nullptr);
            EXPECT_TRUE(scope->isVisible());
            EXPECT_TRUE(holder->hasUnsavedWork());
            EXPECT_EQ(tab->top(), route);
        }

        // Discarded: the screen goes with its work, and its tab with it.
        front();
        shell()->trigger(ShellIntent::close);
        ASSERT_TRUE(waitUntil([&] { return discardButton() != nullptr; }, 5000));
        discardButton()->click();
        // The guarded pointer turns null when the widget is really destroyed, which may happen
        // some time after the click.
        ASSERT_TRUE(waitUntil([&] { return screen == nullptr; }, 5000));
        closeTabs();
    }
}

} // namespace

#include "unsaved_work_walk_test.moc"
