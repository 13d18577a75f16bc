/*
 * Drives the PDF viewer through the app window: a file arrives by drop, shortcut, tool launcher or
 * direct open, and the tests then read the page list, the render cache, the app bar and the
 * sheets. Opening and rendering finish on later turns of the event loop, so nearly every step is
 * followed by a wait that polls for a state. The open documents and the current file live outside
 * the fixture and are cleared before each test. A fake file selector stands in for the system
 * dialog, and its answer has to be set before the dialog's reply is delivered. Two tests at the
 * start check the layout arithmetic alone, without a window.
 */
#include "pdf_screen_fixture.h"

#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "l10n/locale.h"
#include "screens/pdf/pdf_page_list.h"
#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_viewer_layout.h"
#include "screens/pdf/pdf_viewer_screen.h"
#include "screens/pdf/pdf_zoom_page.h"
#include "screens/pdf/quick_pdf_tool_screen.h"
#include "screens/shell/desktop_shell.h"
#include "services/jobs/describe_error.h"
#include "services/pdf/pdf_reader.h"
#include "services/plugins/file_selector_plugin.h"
#include "support/damaged_pdf_shapes.h"
#include "support/pdf_file.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_label.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace orvel;
using namespace orvel::testing;

namespace pdf_viewer_screen_test {
namespace {

// Answers the open dialog with what the test set, on a later turn of the loop.
class ViewerSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Read when the timer fires, not when the dialog opens, so the value in place at that later
    // turn is the one delivered.
    QStringList answer;
    // Counts the dialogs asked for, so a test can tell that one key press opened exactly one.
    int opens = 0;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        // Counted at the call, before the answer is delivered.
        ++opens;
        // The zero timer makes the reply asynchronous, as a real dialog's is, and naming this as
        // its context drops the reply if the selector is destroyed first.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override
    {
        // No path is the answer to each save request, as if the user had cancelled.
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
    }
};

// Adds the viewer's own helpers to the PDF screen fixture: finding the viewer on top, waiting for
// its renders, and sending drops and wheel turns straight to widgets.
class PdfViewerScreenTest : public PdfScreenTest {
protected:
    void SetUp() override
    {
        // The open documents are reached through a free function and would carry files over from
        // an earlier test in the same process.
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        // Cleared for the same reason; otherwise a current file left by an earlier test could
        // satisfy a check here.
        desktopCurrentFile().set(std::nullopt);
        // The plugin has to be registered and the registry handed over before the base set-up
        // runs, so that what it builds finds the fake selector.
        registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        plugins = &registry;
        PdfScreenTest::SetUp();
        // Key presses and focus checks need an active window. If activation fails, the assert ends
        // the set-up and the test body does not run.
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
    }

    void TearDown() override
    {
        // Undoes the language a test may have set. It needs the services, so it runs before the
        // base tears them down.
        runTask(services->locale()->setLocale(std::nullopt));
        PdfScreenTest::TearDown();
    }

    PdfViewerScreen* viewer() const
    {
        // Null when the navigator has no route or when the top route holds another kind of screen,
        // such as the zoom page.
        return navigator()->top() ? qobject_cast<PdfViewerScreen*>(navigator()->top()->content()) : nullptr;
    }

    // The viewer on top once it shows its pages and page's render is there.
    PdfViewerScreen* waitForPages(int page = 0, int ms = 20000)
    {
        // Looked up afresh on each poll, because the viewer may not be on the navigator yet when
        // the wait begins.
        PdfViewerScreen* shown = nullptr;
        waitUntil(
            [&] {
                shown = viewer();
                if (!shown || shown->viewState() != PdfViewerScreen::ViewState::pages) {
                    return false;
                }
                // Renders are kept by page and width, so the width is read on each poll; a layout
                // change during the wait would otherwise leave the check on an outdated key.
                const int width = shown->pageList()->renderWidth();
                // Calling page() is itself a request when nothing is cached for that key, so this
                // poll can start the render it waits for.
                return shown->renders()->page(page, width) == PdfPageRenders::State::done;
            },
            ms);
        // Judges the view state again after the wait: null means no viewer on top, or one that is
        // loading, empty or in error. A render that is merely late still returns the screen.
        return shown && shown->viewState() == PdfViewerScreen::ViewState::pages ? shown : nullptr;
    }

    // Waits until every render asked for has come back.
    static bool settled(PdfViewerScreen* screen, int ms = 20000)
    {
        return waitUntil(
            [&] {
                // Lets layout and painting run first, since they are what ask for the pages in
                // view; without it the key list could be read before the requests exist.
                settleWindow();
                const int width = screen->pageList()->renderWidth();
                for (const auto& [index, w] : screen->renders()->keys()) {
                    // Keys of another width are left out, as they belong to an earlier layout.
                    // Failed counts as settled, so callers that need a drawn page check for done
                    // themselves.
                    if (w == width && screen->renders()->page(index, w) == PdfPageRenders::State::pending) {
                        return false;
                    }
                }
                return true;
            },
            ms);
    }

    static QStringList texts(QWidget* root)
    {
        // Collects KitLabel texts at any depth below root, so callers test for presence rather
        // than position.
        QStringList out;
        for (KitLabel* label : root->findChildren<KitLabel*>()) {
            out << label->text();
        }
        return out;
    }

    DesktopShell* shell() const { return app->findChild<DesktopShell*>(); }

    void dropOnWindow(const QString& file)
    {
        // The events go straight to the shell's drop area, so no native drag is needed.
        QWidget* area = shell()->dropArea();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPointF at(area->width() / 2.0, area->height() / 2.0);
        // Qt's drag protocol begins with an enter event, in which the target accepts or refuses
        // the data, so the drop is sent second. The data can live on the stack because sendEvent
        // returns after handling.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        QApplication::processEvents();
    }

    static void wheel(QWidget* target, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A third of the way down, which keeps the point in the upper part of the widget.
        const QPointF at(target->width() / 2.0, target->height() / 3.0);
        // Qt counts 120 per wheel notch, and positive means away from the user: -3 notches give
        // -360 and scroll down, while 2 notches with Ctrl zoom in.
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
    }

    // The base keeps a pointer to this registry, so it is a member and lives through TearDown.
    PluginRegistry registry;
    ViewerSelector selector;
};

} // namespace
} // namespace pdf_viewer_screen_test

using pdf_viewer_screen_test::PdfViewerScreenTest;

// The column is the window less 32, at most 760: 700 gives 668, while 800 would give 768 and is
// held at 760. The render is the column times the pixel ratio, held within 600 to 1800.
TEST(PdfViewerLayoutRules, ColumnAndRenderWidths)
{
    struct Case {
        double window, ratio, column;
        int render;
    };
    // One row for each rule: 760 x 3 is 2280 and is cut to 1800, 368 x 1 is raised to 600, and 668
    // x 1.5 stays 1002.
    const Case cases[] = {
        {1000, 1, 760, 760},
        {1000, 3, 760, 1800},
        {400, 1, 368, 600},
        {800, 2, 760, 1520},
        {700, 1.5, 668, 1002},
    };
    for (const Case& c : cases) {
        const double column = PdfViewerLayout::columnWidth(c.window);
        EXPECT_DOUBLE_EQ(column, c.column) << c.window;
        EXPECT_EQ(PdfViewerLayout::renderWidth(column, c.ratio), c.render) << c.window << " x" << c.ratio;
    }
}

// Pins the geometry that scrolling and the counter depend on: page tops, total height, and which
// page counts as current at an offset.
TEST(PdfViewerLayoutRules, PageTopsAndTheCurrentPage)
{
    // Aspect is width over height, so 0.75 at a column of 760 makes each page 1013.333 high.
    const QList<double> aspects(5, 0.75);
    const QList<double> tops = PdfViewerLayout::pageTops(760, aspects);
    ASSERT_EQ(tops.size(), 5);
    EXPECT_DOUBLE_EQ(tops[0], 16);
    // 16 above the first page, 1013.333 for the page and a gap of 12 make 1041.333.
    EXPECT_NEAR(tops[1], 1041.333, 0.001);
    EXPECT_NEAR(tops[4], 16 + 4 * (760 / 0.75 + 12), 1e-9);
    // The gap of 12 follows the last page as well, and then comes the bottom margin of 16.
    EXPECT_NEAR(PdfViewerLayout::contentHeight(760, aspects), tops[4] + 760 / 0.75 + 12 + 16, 1e-9);
    // Page 2 becomes current at 1041.333 - 120 = 921.333, so 921.32 and 921.34 lie on either side.
    // The entry at exactly tops[3] - 120 shows that the limit is inclusive, and 1e9 that an offset
    // past the end stays on the last page.
    const QList<std::pair<double, int>> offsets{{0, 0}, {921.32, 0}, {921.34, 1}, {tops[3] - 120, 3}, {1e9, 4}};
    for (const auto& [offset, page] : offsets) {
        EXPECT_EQ(PdfViewerLayout::currentPage(tops, offset), page) << offset;
    }
    // With no pages the answer is index 0, whatever the offset.
    EXPECT_EQ(PdfViewerLayout::currentPage({}, 500), 0);
}

TEST_F(PdfViewerScreenTest, DroppedPdfShowsItsPagesWithTheCounterAndFileName)
{
    const QString file = makePdf(QStringLiteral("dropped.pdf"), 3);
    dropOnWindow(file);
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
    // The drop has to reach three places: the screen itself, the desktop's current file and the
    // list of open documents.
    EXPECT_EQ(screen->currentFile(), file);
    EXPECT_EQ(desktopCurrentFile().value(), file);
    EXPECT_TRUE(openDocuments().contains(file));
    EXPECT_EQ(screen->appBarTitle(), QStringLiteral("dropped.pdf"));
    EXPECT_EQ(screen->pageList()->counterText(), QStringLiteral("1 / 3"));
    EXPECT_EQ(screen->appBarActions().size(), 2);
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("PdfViewerOpenAnother")), nullptr);
    // The render is the column at the screen's pixel ratio, within 600..1800.
    PdfPageList* list = screen->pageList();
    EXPECT_EQ(list->renderWidth(), PdfViewerLayout::renderWidth(list->column(), list->devicePixelRatioF()));
    QImage image;
    ASSERT_EQ(screen->renders()->page(0, list->renderWidth(), &image), PdfPageRenders::State::done);
    // One pixel short is allowed, for rounding when the page is scaled to whole pixels.
    EXPECT_LE(image.width(), list->renderWidth());
    EXPECT_GE(image.width(), list->renderWidth() - 1);
    // Inside its border the page is its image's middle, pixel for pixel, not
    // a scaled copy of it (its top half: the counter floats over the bottom).
    const QRect inside = list->pageRect(0).translated(0, -list->offset()).toAlignedRect().adjusted(1, 1, -1, -1);
    // The render is as wide as the column, while the area inside the border is smaller. The
    // surplus is shared between both sides, so half of it is where the visible part starts in the
    // image.
    const QSize spare = image.size() - inside.size();
    ASSERT_TRUE(spare.width() >= 0 && spare.height() >= 0) << spare.width() << " " << spare.height();
    // The page can be taller than the viewport, so the smaller of the two heights is halved; this
    // keeps the grabbed area on screen.
    const QRect half(inside.topLeft(),
                     QSize(inside.width(), std::min(inside.height(), list->viewport()->height()) / 2));
    // QImage equality also compares the pixel format, so the grab is brought to RGB32 first.
    const QImage shown = list->viewport()->grab(half).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, image.copy(QRect(QPoint(spare.width() / 2, spare.height() / 2), half.size())));
    // Without focus on the list, Page Down, Home and End would need a click first.
    EXPECT_TRUE(screen->pageList()->hasFocus());
    renderShots(QStringLiteral("pdf_viewer_pages"));
}

// Two ways in, one after the other: the shortcut with its file dialog, then the Open button of a
// finished tool run.
TEST_F(PdfViewerScreenTest, CtrlOAndTheDoneSheetOpenThroughTheSameViewer)
{
    const QString picked = makePdf(QStringLiteral("picked.pdf"), 2);
    selector.answer = {picked};
    // The key goes to the focused widget, as it would for a user, or to the shell when nothing has
    // focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell();
    QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(selector.opens, 1);
    EXPECT_EQ(screen->currentFile(), picked);
    EXPECT_EQ(screen->pageList()->counterText(), QStringLiteral("1 / 2"));

    // A tool's result opened from its done sheet lands in the same viewer.
    navigator()->pop();
    settleWindow();
    // Three pages here against two in the picked file, so the page count below tells the result
    // from the earlier document.
    auto* tool = openScreen<QuickPdfToolScreen>(ToolId::reversePages, makePdf(QStringLiteral("three.pdf"), 3));
    ASSERT_NE(tool, nullptr);
    tool->primaryButton()->click();
    // The sheet appears once the job has ended, hence the long limit.
    ASSERT_TRUE(waitUntil([&] { return tool->scaffold()->doneSheet() != nullptr; }, 60000));
    auto* open = tool->scaffold()->doneSheet()->findChild<QPushButton*>(QStringLiteral("done-open"));
    ASSERT_NE(open, nullptr);
    open->click();
    screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->currentFile().has_value());
    EXPECT_TRUE(screen->currentFile()->endsWith(QStringLiteral(".pdf")));
    // Guards against the first document still being the one on show.
    EXPECT_NE(*screen->currentFile(), picked);
    EXPECT_EQ(screen->info()->pageCount, 3);
    EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
}

// Starts the tool with no file, so the viewer has to show its file slot first and take the pick
// from there.
TEST_F(PdfViewerScreenTest, ToolWithoutAFileAsksForOneAndOpensThePick)
{
    opening = openTool(navigator(), ToolId::pdfViewer);
    QApplication::processEvents();
    PdfViewerScreen* screen = viewer();
    ASSERT_NE(screen, nullptr);
    settleWindow();
    EXPECT_EQ(screen->viewState(), PdfViewerScreen::ViewState::empty);
    EXPECT_EQ(screen->appBarTitle(), QStringLiteral("View PDF"));
    // With no document there is nothing for the app bar actions to work on.
    EXPECT_TRUE(screen->appBarActions().isEmpty());
    auto* slot = screen->findChild<FileSlot*>();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->options().label, QStringLiteral("Choose a PDF to read"));
    renderShots(QStringLiteral("pdf_viewer_empty"));

    selector.answer = {makePdf(QStringLiteral("chosen.pdf"), 4)};
    // Calls the slot's handler directly instead of clicking; the selector still answers on a later
    // turn, so the wait below is needed.
    slot->options().onPick();
    screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->appBarTitle(), QStringLiteral("chosen.pdf"));
    EXPECT_EQ(screen->info()->pageCount, 4);
}

// Checks the scroll arithmetic on a long document, then the cache: how many renders are kept and
// when a page has to be asked for again.
TEST_F(PdfViewerScreenTest, ScrollingALongPdfToTheEndAndBackKeepsEightRenders)
{
    const QString file = makePdf(QStringLiteral("long.pdf"), 300);
    opening = openFile(QPointer<QWidget>(navigator()), file);
    PdfViewerScreen* screen = waitForPages(0, 60000);
    ASSERT_NE(screen, nullptr);
    PdfPageList* list = screen->pageList();
    PdfPageRenders* renders = screen->renders();
    EXPECT_EQ(list->counterText(), QStringLiteral("1 / 300"));

    // The tops follow the page sizes: 16, then each page's height and 12.
    const QList<double>& tops = list->pageTops();
    ASSERT_EQ(tops.size(), 300);
    const sheaf::PdfPageInfo first = screen->info()->pages.first();
    // Column divided by aspect gives the page height. The pages of this file share one size, so
    // the first page's facts serve for all 300.
    const double height = list->column() / (first.width / first.height);
    EXPECT_DOUBLE_EQ(tops[0], 16);
    EXPECT_NEAR(tops[1], 16 + height + 12, 1e-6);
    EXPECT_NEAR(tops[299], 16 + 299 * (height + 12), 1e-3);
    // The counter turns to the next page once its top is 120 below the list's top.
    list->scrollToOffset(std::ceil(tops[5] - 120));
    EXPECT_EQ(list->counterText(), QStringLiteral("6 / 300"));
    list->scrollToOffset(std::floor(tops[5] - 120) - 1);
    EXPECT_EQ(list->counterText(), QStringLiteral("5 / 300"));

    // The wheel and Page Down move down, End reaches the last page, Home the first.
    list->scrollToOffset(0);
    wheel(list->viewport(), -3);
    EXPECT_GT(list->offset(), 0);
    const double afterWheel = list->offset();
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_GT(list->offset(), afterWheel + 300);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->offset(), list->verticalScrollBar()->maximum());
    EXPECT_EQ(list->counterText(), QStringLiteral("300 / 300"));
    // End has just asked for the last pages; their renders have to be back before the cache size
    // means anything.
    ASSERT_TRUE(settled(screen));
    EXPECT_LE(renders->size(), PdfPageRenders::capacity);
    EXPECT_EQ(renders->page(299, list->renderWidth()), PdfPageRenders::State::done);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->offset(), 0);
    EXPECT_EQ(list->counterText(), QStringLiteral("1 / 300"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(renders->page(0, list->renderWidth()), PdfPageRenders::State::done);
    // A jump to the end asks only for the pages in view there, so page 1 is still cached.
    EXPECT_EQ(renders->requestsOf(0), 1);

    // Nine pages down one by one and back: page 1 had left the cache of eight.
    for (int page = 1; page <= 9; ++page) {
        list->scrollToOffset(tops[page]);
        ASSERT_TRUE(settled(screen));
    }
    EXPECT_LE(renders->size(), PdfPageRenders::capacity);
    list->scrollToOffset(0);
    ASSERT_TRUE(settled(screen));
    // One request from the open and a second one now, because the cached render was gone.
    EXPECT_EQ(renders->requestsOf(0), 2);
    // Going back to a page still cached asks for nothing new.
    const int before = renders->requests();
    list->scrollToOffset(0);
    // Nothing is to be asked: what is queued has run: no wrong request.
    drainEvents();
    EXPECT_EQ(renders->requests(), before);
}

// The open reads the first page's facts alone; the others come once page 1
// is drawn, and the column then lays each page out at its own aspect, the
// view staying where it was.
TEST_F(PdfViewerScreenTest, PagesOfOtherSizesTakeTheirAspectOnceTheirFactsAreRead)
{
    // Three shapes: upright 612 x 792, sideways 792 x 612, and 400 x 800 with a quarter turn.
    const QByteArray pdf = pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Rotate 90 >>",
    });
    const QString file = path(QStringLiteral("sizes.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();
    opening = openFile(QPointer<QWidget>(navigator()), file);
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    // Pages are on show before the facts are complete, so waitForPages is not enough here; the
    // list has to grow to three entries.
    ASSERT_TRUE(waitUntil([&] { return screen->info() && screen->info()->pages.size() == 3; }, 20000));
    EXPECT_FALSE(screen->reader()->pageFactsDeferred());
    // The screen holds its own info, which has to match the reader's once the remaining facts are
    // in.
    EXPECT_EQ(screen->reader()->info().pages, screen->info()->pages);
    PdfPageList* list = screen->pageList();
    // Width over height as displayed: the turned page swaps its sides, so 400 x 800 becomes 800 /
    // 400 = 2.
    const double expected[] = {612.0 / 792, 792.0 / 612, 800.0 / 400};
    for (int i = 0; i < 3; ++i) {
        const QRectF box = list->pageRect(i);
        EXPECT_NEAR(box.width() / box.height(), expected[i], 1e-6) << i;
    }
    EXPECT_EQ(list->counterText(), QStringLiteral("1 / 3"));
}

// Opens the zoom page in both ways, by a click on page 1 and by Ctrl and the wheel over page 2,
// and checks the zoom steps and their limits.
TEST_F(PdfViewerScreenTest, TappedPageZoomsWithCtrlKeysAndEscapeCloses)
{
    opening = openFile(QPointer<QWidget>(navigator()), makePdf(QStringLiteral("zoom.pdf"), 2));
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    PdfPageList* list = screen->pageList();
    // pageRect is in document coordinates; taking the scroll offset off gives the viewport point
    // that a mouse event needs.
    const QPoint onPage = list->pageRect(0).translated(0, -list->offset()).center().toPoint();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onPage);
    QApplication::processEvents();
    auto* zoom = qobject_cast<PdfZoomPage*>(navigator()->top()->content());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->title(), QStringLiteral("Page 1"));
    // The zoom page fetches a render of its own, so its image is empty until that has arrived.
    ASSERT_TRUE(waitUntil([&] { return !zoom->pending(); }, 20000));
    ASSERT_FALSE(zoom->image().isNull());
    EXPECT_LE(zoom->image().width(), PdfZoomPage::renderWidth);
    EXPECT_GE(zoom->image().width(), PdfZoomPage::renderWidth - 1);
    EXPECT_LE(zoom->image().height(), 3600);
    renderShots(QStringLiteral("pdf_viewer_zoom"));

    // Kept as the size at zoom 1, to show that zooming enlarges the drawn page and not just the
    // number.
    const QSizeF fitted = zoom->imageRect().size();
    zoom->setFocus();
    QTest::keyClick(zoom, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1.25);
    // Each notch multiplies by 1.25, so two give 1.5625, and on top of the key press the zoom is
    // 1.953125. That is why the width is compared with 1.9 times the fitted one.
    wheel(zoom, 2, Qt::ControlModifier);
    EXPECT_NEAR(zoom->zoom(), 1.25 * 1.5625, 1e-9);
    EXPECT_GT(zoom->imageRect().width(), fitted.width() * 1.9);
    // Far more steps than needed, so the zoom must stop exactly at its maximum.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(zoom, Qt::Key_Plus, Qt::ControlModifier);
    }
    EXPECT_DOUBLE_EQ(zoom->zoom(), PdfZoomPage::maxZoom);
    QTest::keyClick(zoom, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1);
    QTest::keyClick(zoom, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1) << "never smaller than fitted";
    QTest::keyClick(zoom, Qt::Key_Escape);
    // The same viewer object has to be back on top, not a new one.
    ASSERT_TRUE(waitUntil([&] { return viewer() == screen; }, 2000));

    // Ctrl+wheel over the second page zooms that page.
    list->scrollToOffset(list->pageTops()[1] - 20);
    settleWindow();
    const QPoint onSecond = list->pageRect(1).translated(0, -list->offset()).center().toPoint();
    QWheelEvent event(onSecond, list->viewport()->mapToGlobal(onSecond), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
    QApplication::processEvents();
    zoom = qobject_cast<PdfZoomPage*>(navigator()->top()->content());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->title(), QStringLiteral("Page 2"));
}

// Checks the file menu and the details sheet against what the reader found in the file.
TEST_F(PdfViewerScreenTest, DetailsSheetAndMenuOfTheShownFile)
{
    opening = openFile(QPointer<QWidget>(navigator()), makePdf(QStringLiteral("facts.pdf"), 3));
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    QStringList labels;
    for (const FileAction& action : screen->menuActions()) {
        labels << action.label;
    }
    // The file is already open here, so the menu does not offer to open it.
    EXPECT_FALSE(labels.contains(QStringLiteral("Open")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Sign this PDF")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Document details")));

    // The task is started and kept, not awaited: it belongs to a sheet that the test still has to
    // find and read.
    QCoro::Task<void> details = screen->showDetails();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (sheet = app->window()->findChild<QDialog*>(QStringLiteral("PdfViewerDetails"))); }, 3000));
    // The rows may come after the dialog itself, so their number is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return sheet->findChildren<InfoRow*>().size() == 3; }, 3000));
    QStringList values;
    for (InfoRow* row : sheet->findChildren<InfoRow*>()) {
        values << row->valueLabel()->text();
    }
    // No title, author or creator: only pages, version and encryption.
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0], QStringLiteral("3"));
    EXPECT_EQ(values[1], screen->info()->version);
    EXPECT_EQ(values[2], QStringLiteral("No"));
    QStringList headings;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        headings << label->text();
    }
    EXPECT_TRUE(headings.contains(QStringLiteral("Document details"))) << headings.join('|').toStdString();
    renderShots(QStringLiteral("pdf_viewer_details"));
}

// Runs four unusable inputs through the same open: a missing file, an empty one, a truncated one
// and one that needs a password.
TEST_F(PdfViewerScreenTest, BadInputsEndInTheErrorStateAndChooseAnotherRecovers)
{
    const QString locked = runTask(
        services->pdf()->protect(makePdf(QStringLiteral("plain.pdf"), 1), QStringLiteral("s3cret"), JobContext()));
    writeFileBytes(path(QStringLiteral("empty.pdf")), QByteArray());
    // The header is valid, but the object is cut off and there is no trailer.
    writeFileBytes(path(QStringLiteral("damaged.pdf")), QByteArray("%PDF-1.7\n1 0 obj\n<< /Type /Catalog"));
    const QString good = makePdf(QStringLiteral("good.pdf"), 2);
    // The missing file is a path that is not written, and the locked one comes last because it
    // also carries the recovery step.
    const QStringList inputs{path(QStringLiteral("missing.pdf")), path(QStringLiteral("empty.pdf")),
        path(QStringLiteral("damaged.pdf")), locked};
    bool shot = false;
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        opening = openFile(QPointer<QWidget>(navigator()), input);
        PdfViewerScreen* screen = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (screen = viewer()) && screen->viewState() == PdfViewerScreen::ViewState::error; }, 20000));
        ASSERT_NE(screen->errorState(), nullptr);
        const QStringList shown = texts(screen->errorState());
        EXPECT_TRUE(shown.contains(QStringLiteral("Can’t open this PDF"))) << shown.join('|').toStdString();
        // The text on screen has to be the one describeError gives for the stored error, so the
        // four inputs need no wording of their own here.
        EXPECT_TRUE(shown.contains(describeError(screen->error()))) << shown.join('|').toStdString();
        EXPECT_FALSE(describeError(screen->error()).isEmpty());
        auto* another = screen->findChild<QPushButton*>(QStringLiteral("PdfViewerChooseAnother"));
        ASSERT_NE(another, nullptr);
        EXPECT_EQ(another->text(), QStringLiteral("Choose another"));
        if (!shot) {
            renderShots(QStringLiteral("pdf_viewer_error"));
            shot = true;
        }
        // Recovery is tried once: the good file has to replace the error in the viewer and clear
        // it.
        if (input == locked) {
            selector.answer = {good};
            another->click();
            screen = waitForPages();
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->currentFile(), good);
            EXPECT_EQ(screen->error(), nullptr);
        }
        // Takes the screen away, so that its error state cannot be mistaken for that of the next
        // input.
        navigator()->pop();
        settleWindow();
    }
}

// Page 1 is drawn while the open checks the file's page tree, yet the pages
// shown come from the file the check chose: a tree that needs a repaired copy
// is read from the copy, held while the file is shown and deleted once the
// viewer closes; a sound file leaves no copy.
TEST_F(PdfViewerScreenTest, PagesComeFromTheFileThePageTreeCheckChose)
{
    const QString sound = makePdf(QStringLiteral("sound.pdf"), 2);
    const QString broken = path(QStringLiteral("indirect-kids.pdf"));
    writeFileBytes(broken, indirectKidsPdf());
    const QDir temp(services->storage()->tempFolder());
    // Counts by name pattern on each call, so the polls below see copies come and go.
    const auto copies = [&] { return temp.entryList({QStringLiteral("*page-tree-fixed*")}, QDir::Files).size(); };
    for (const auto& [file, repaired] : {std::pair{sound, false}, {broken, true}}) {
        SCOPED_TRACE(file.toStdString());
        opening = openFile(QPointer<QWidget>(navigator()), file);
        PdfViewerScreen* screen = waitForPages();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->currentFile(), file);
        EXPECT_EQ(screen->info()->pageCount, 2);
        // The page tree check must not cost a second render of page 1, whether or not a copy was
        // made.
        EXPECT_EQ(screen->renders()->requestsOf(0), 1);
        EXPECT_TRUE(waitUntil([&] { return copies() == (repaired ? 1 : 0); }, 5000)) << copies();
        navigator()->pop();
        settleWindow();
        // Deletion may follow the close with some delay, so it is polled for.
        EXPECT_TRUE(waitUntil([&] { return copies() == 0; }, 5000)) << copies();
    }
}

TEST_F(PdfViewerScreenTest, OnlyTheLatestOfOverlappingOpensTakesEffect)
{
    // The counts differ, 40 against 2, so a late result of the first open would show in the checks
    // below.
    const QString first = makePdf(QStringLiteral("first.pdf"), 40);
    const QString second = makePdf(QStringLiteral("second.pdf"), 2);
    opening = openTool(navigator(), ToolId::pdfViewer);
    QApplication::processEvents();
    PdfViewerScreen* screen = viewer();
    ASSERT_NE(screen, nullptr);
    settleWindow();
    // Both calls are made without returning to the test's event loop in between, so the second
    // overtakes the first while it is under way.
    screen->open(first);
    screen->open(second);
    EXPECT_EQ(screen->viewState(), PdfViewerScreen::ViewState::loading);
    screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    // The first open must not land late: until it has come back.
    ASSERT_TRUE(waitUntil([&] { return screen->opensUnanswered() == 0; }));
    drainEvents();
    EXPECT_EQ(screen->currentFile(), second);
    EXPECT_EQ(screen->info()->pageCount, 2);
    EXPECT_EQ(screen->pageList()->pageCount(), 2);
    EXPECT_EQ(screen->appBarTitle(), QStringLiteral("second.pdf"));
}

// Options passed by a caller take precedence over the viewer's own title and buttons.
TEST_F(PdfViewerScreenTest, GivenTitleActionsAndBottomBarReplaceTheScreensOwn)
{
    PdfViewerOptions options;
    options.file = makePdf(QStringLiteral("converted.pdf"), 1);
    options.title = QStringLiteral("Report.docx");
    auto* edit = new QPushButton(QStringLiteral("Edit"));
    options.actions = QList<QWidget*>{edit};
    auto* bar = new QPushButton(QStringLiteral("Save"));
    options.bottomBar = bar;
    auto* screen = new PdfViewerScreen(std::move(options));
    // isVisibleTo tells whether the bar would show along with the screen. It must stay hidden
    // until there are pages, and line up with isVisible at the end.
    EXPECT_FALSE(bar->isVisibleTo(screen));
    navigator()->push(new Route(QString::fromLatin1(documentRouteName), screen));
    ASSERT_EQ(waitForPages(), screen);
    EXPECT_EQ(screen->appBarTitle(), QStringLiteral("Report.docx"));
    EXPECT_EQ(screen->appBarActions(), QList<QWidget*>{edit});
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("PdfViewerOpenAnother")), nullptr);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("PdfViewerMore")), nullptr);
    EXPECT_TRUE(bar->isVisible());
}

// Takes the file away in three ways, by deleting it, emptying it and disposing of the reader;
// finished renders must survive and new ones must end.
TEST_F(PdfViewerScreenTest, RemovedFileKeepsItsRendersAndFailedRendersShowBroken)
{
    const QString file = makePdf(QStringLiteral("removed.pdf"), 12);
    opening = openFile(QPointer<QWidget>(navigator()), file);
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QFile::remove(file));
    PdfPageList* list = screen->pageList();
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen->renders()->page(0, list->renderWidth()), PdfPageRenders::State::done);
    // Whether a deleted file can still be read through an open handle depends on the platform, so
    // done and failed both pass; just pending does not.
    const PdfPageRenders::State last = screen->renders()->page(11, list->renderWidth());
    EXPECT_NE(last, PdfPageRenders::State::pending);
    EXPECT_EQ(screen->viewState(), PdfViewerScreen::ViewState::pages);

    // A file cut short under the open document: its new renders fail, each
    // page on its own, and the pages already rendered stay.
    const QString cut = makePdf(QStringLiteral("cut.pdf"), 12);
    opening = openFile(QPointer<QWidget>(navigator()), cut);
    screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->currentFile(), cut);
    {
        // The inner scope closes this handle before the list asks for more pages.
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(0));
    }
    list = screen->pageList();
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen->renders()->page(0, list->renderWidth()), PdfPageRenders::State::done);
    EXPECT_NE(screen->renders()->page(11, list->renderWidth()), PdfPageRenders::State::pending);
    // A failing page must not turn the whole screen to its error state.
    EXPECT_EQ(screen->viewState(), PdfViewerScreen::ViewState::pages);

    // A render that yields nothing (here: of a disposed reader) is a failed page.
    const QString other = makePdf(QStringLiteral("other.pdf"), 2);
    std::shared_ptr<PdfReader> reader = runTask(services->pdf()->openReader(other));
    // Disposed before it is handed over, which makes the failure certain and independent of the
    // file system.
    runTask(reader->dispose());
    PdfPageRenders renders;
    renders.setReader(reader);
    // The ask itself may already answer: a disposed reader has nothing to wait for.
    renders.page(1, 600);
    ASSERT_TRUE(waitUntil([&] { return renders.page(1, 600) != PdfPageRenders::State::pending; }, 5000));
    EXPECT_EQ(renders.page(1, 600), PdfPageRenders::State::failed);
    // The wait above asked again and again, yet one request is counted: a failed render is
    // remembered and not retried.
    EXPECT_EQ(renders.requestsOf(1), 1);
    // Its box shows the broken-image icon.
    PdfPageList broken(&renders);
    broken.resize(420, 600);
    // By the width rules tested above, 420 gives a column of 388 and, at ratio 1, the minimum
    // render width of 600. That is the width asked for above, so page 2 meets its failed entry.
    broken.setPages({0.75, 0.75});
    broken.show();
    const QImage shot = keepScreenshot(&broken, QStringLiteral("pdf_viewer_broken_page"));
}

TEST_F(PdfViewerScreenTest, RendersInArabic)
{
    // Set before the viewer is built, so it is created in the new language; TearDown sets it back.
    setLanguage(QStringLiteral("ar"));
    opening = openFile(QPointer<QWidget>(navigator()), makePdf(QStringLiteral("arabic.pdf"), 3));
    PdfViewerScreen* screen = waitForPages();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // Checks just that there is a text, leaving its digits and order to the language.
    EXPECT_FALSE(screen->pageList()->counterText().isEmpty());
    renderShots(QStringLiteral("pdf_viewer_pages_ar"));
}

#include "pdf_viewer_screen_test.moc"
