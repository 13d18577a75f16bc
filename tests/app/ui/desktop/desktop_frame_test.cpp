/*
 * Drives the desktop window's tab bar, rail, search box and command palette with simulated clicks,
 * keys and wheel turns, then checks what they show against the navigator's stack and the list of
 * open documents. Input goes in at a widget and the result is read back from the chrome, often
 * through waitUntil because navigation finishes later on the event loop. Open documents, the
 * current file, the rail's inbox and the layout direction live outside the fixture, so it resets
 * them around each test. A second fixture adds a local account backend so that the inbox badge can
 * follow sign-in, signing requests and notifications.
 */
#include "app/ui/flow/flow_fixture.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "scope/library_navigation.h"
#include "services/account/auth_service.h"
#include "services/jobs/job_manager.h"
#include "services/signing/notifications_service.h"
#include "support/account/test_account_backend.h"
#include "ui/desktop/command_palette.h"
#include "ui/desktop/desktop_frame.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/desktop/desktop_tab_bar.h"
#include "ui/desktop/workspace_frame.h"
#include "ui/kit/chrome_font.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Shared fixture for the frame tests. It reaches the widgets through the running app and reduces
// the bar to plain label lists, so that a test can compare order, names and selection at once.
class DesktopFrameTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        // The inbox's page as its area registers it, here a page of its own name.
        setRailInbox({QStringLiteral("/shared"), [](QPointer<QWidget> context) -> QCoro::Task<void> {
                          // The context is a guarded pointer that turns null if its widget is
                          // destroyed, so both it and the navigator found from it are checked
                          // before the push.
                          if (Navigator* navigator = context ? Navigator::of(context) : nullptr) {
                              navigator->push(
                                  new Route(QStringLiteral("/shared"), new QLabel(QStringLiteral("Inbox page"))));
                          }
                          co_return;
                      }});
        // The inbox entry is set before the base set-up and the documents are cleared after it, so
        // each test begins with the Home tab alone.
        FlowAppTest::SetUp();
        resetDocuments();
    }
    void TearDown() override
    {
        // Undoes the registration from SetUp, which is held outside the fixture and would
        // otherwise reach the next test.
        setRailInbox({});
        // Lets the jobs from holdJob finish. They read this flag through a pointer into the
        // fixture, so they must be over before the object goes away; the wait for a zero job count
        // below ensures that.
        _release = true;
        runTask(services->locale()->setLocale(std::nullopt));
        // The layout direction belongs to the whole application, so a test that switched to Arabic
        // would otherwise leave later tests mirrored.
        QApplication::setLayoutDirection(Qt::LeftToRight);
        resetDocuments();
        ASSERT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 3000));
        FlowAppTest::TearDown();
    }
    static void resetDocuments()
    {
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        // The current file is kept apart from the list of open files, so emptying the list is
        // followed by clearing it explicitly.
        desktopCurrentFile().set(std::nullopt);
    }

    // Looks the frame up anew on each call and dereferences the result directly, so it may be used
    // only while the app has its workspace frame. bar() and rail() rest on it.
    DesktopFrame* frame() const { return app->findChild<WorkspaceFrame*>()->desktopFrame(); }
    DesktopTabBar* bar() const { return frame()->tabBar(); }
    DesktopRail* rail() const { return frame()->rail(); }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    QStringList tabLabels() const
    {
        // A checked tab gets a trailing star: with two documents open and the second selected, the
        // result is "Home", "report.pdf", "notes.txt*". A second selected tab would show up as a
        // second star.
        QStringList labels;
        for (QAbstractButton* tab : bar()->tabs()) {
            labels.append(tab->text() + (tab->isChecked() ? QStringLiteral("*") : QString()));
        }
        return labels;
    }
    void openDocument(const QString& name)
    {
        // The opening task is started but not awaited. The two event passes that follow let its
        // queued work run, since callers compare the tabs straight after this returns.
        unawaited(openFile(navigator(), writeInput(name, 10)));
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // A job that stays queued or running until the test ends.
    void holdJob()
    {
        // The job gets the flag's address, not its value: a copied bool would stay false and the
        // loop below would never end.
        bool* release = &_release;
        unawaited(services->jobs()->submit<void>(
            QStringLiteral("held"), [release](JobReport, std::shared_ptr<CancelToken>) -> JobTask<void> {
                // Checks the flag about every 10 ms and suspends in between. The cancel token is
                // left unnamed and unread, so only the flag ends the job.
                while (!*release) {
                    JobTask<void> nap = jobSleep(std::chrono::milliseconds(10));
                    co_await std::move(nap);
                }
            }));
    }
    void keep(const QString& name) const
    {
        // The pointer rests on the page, away from the chrome's hover looks.
        QTest::mouseMove(navigator(), navigator()->rect().center());
        // One name serves both as the screenshot's name and as the label for the theme check made
        // on it.
        expectThemed(keepScreenshot(scope.get(), name), name);
    }

    // Starts false so that held jobs stay active. Once true it stays true for the rest of the
    // test, and a job held after that would end at its first check.
    bool _release = false;
};

} // namespace

// Walks through a document tab's life: opened, left for Home, selected again and closed. At each
// step the selected tab has to match the route on top of the navigator.
TEST_F(DesktopFrameTest, TabsFollowTheOpenDocumentsAndTheScreenOnTop)
{
    EXPECT_EQ(tabLabels(), QStringList{QStringLiteral("Home*")});
    EXPECT_TRUE(bar()->openKey()->isVisible());
    EXPECT_EQ(bar()->openKey()->accessibleName(), QStringLiteral("Open a file"));
    // The cloud service offers providers and the backup screen is there to
    // open: the key shows the backup's state, not connected yet.
    EXPECT_TRUE(bar()->cloudKey()->isVisible());
    EXPECT_EQ(bar()->cloudKey()->accessibleName(), QStringLiteral("Cloud backup (not connected)"));
    int backups = 0;
    // Replaces the hook behind the cloud key with a counter, so the click can be checked without
    // opening a real backup screen. The lambda refers to a local variable, and the hook is cleared
    // again before that goes out of scope.
    scope->libraryNavigation().openCloudBackup = [&](QWidget*) { ++backups; };
    bar()->rebuild();
    ASSERT_TRUE(bar()->cloudKey()->isVisible());
    click(bar()->cloudKey());
    EXPECT_EQ(backups, 1);
    scope->libraryNavigation().openCloudBackup = nullptr;
    // The key's visibility is worked out in rebuild(), so clearing the hook is followed by a
    // rebuild before the key is expected to be hidden.
    bar()->rebuild();
    EXPECT_FALSE(bar()->cloudKey()->isVisible());

    openDocument(QStringLiteral("report.pdf"));
    openDocument(QStringLiteral("notes.txt"));
    EXPECT_EQ(tabLabels(), (QStringList{"Home", "report.pdf", "notes.txt*"}));
    // Index 0 is Home, so the second document opened is at index 2.
    QAbstractButton* notes = bar()->tabs().at(2);
    auto* close = notes->findChild<QAbstractButton*>(QStringLiteral("desktop-tab-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close notes.txt"));
    // The open key stays right after the last tab.
    EXPECT_EQ(bar()->openKey()->geometry().left(), bar()->strip()->geometry().right() + 1);

    // Home, then the other tab: home first, then its viewer.
    click(bar()->tabs().at(0));
    // Depth 1 means that only the home route is left. The viewer has gone from the stack while
    // both documents keep their tabs.
    ASSERT_TRUE(waitUntil([&] { return navigator()->depth() == 1; }, 1000));
    QApplication::processEvents();
    EXPECT_EQ(tabLabels(), (QStringList{"Home*", "report.pdf", "notes.txt"}));
    click(bar()->tabs().at(1));
    ASSERT_TRUE(waitUntil([&] { return tabLabels().at(1) == QStringLiteral("report.pdf*"); }, 1000));
    // Home plus one viewer. Documents take each other's place above home instead of piling up, so
    // the depth stays at 2 however many are open.
    EXPECT_EQ(navigator()->depth(), 2);
    EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
    // Clicking the selected tab does nothing.
    Route* viewer = navigator()->top();
    // Comparing the route pointer before and after shows that the viewer was kept, which equal
    // labels alone would not prove.
    click(bar()->tabs().at(1));
    QApplication::processEvents();
    EXPECT_EQ(navigator()->top(), viewer);

    // Its close key returns home and removes the tab; notes becomes current.
    click(bar()->tabs().at(1)->findChild<QAbstractButton*>(QStringLiteral("desktop-tab-close")));
    ASSERT_TRUE(waitUntil([&] { return tabLabels() == QStringList{"Home*", "notes.txt"}; }, 1000));
    EXPECT_EQ(navigator()->depth(), 1);
    // Only notes.txt is still open, so it is the first file in the list. It is current although
    // Home is the selected tab: the current file and the tab on screen are separate states.
    EXPECT_EQ(desktopCurrentFile().value(), openDocuments().files().first());
}

// Opens a tool from the palette while a document is showing, then moves between tabs. The tool's
// screen has to return as the same object, not as a new one built to look alike.
TEST_F(DesktopFrameTest, AToolOpenedOverADocumentGetsATabOfItsOwnThatSurvivesTabSwitches)
{
    openDocument(QStringLiteral("report.pdf"));
    openDocument(QStringLiteral("notes.txt"));
    // The task is kept so that the end of the test can check that it has finished once the tool is
    // closed.
    auto choosing = showCommandPalette(app->workspace());
    CommandPalette* palette = nullptr;
    // The condition also stores the palette it finds, so the pointer is set once the wait
    // succeeds. The assertion stops the test before a null palette could be used.
    ASSERT_TRUE(waitUntil([&] { return (palette = app->findChild<CommandPalette*>()); }, 1000));
    QTest::keyClicks(palette->searchField(), QStringLiteral("Compress PDF"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    const QStringList onTool{"Home", "report.pdf", "notes.txt", "Compress PDF*"};
    ASSERT_TRUE(waitUntil([&] { return tabLabels() == onTool; }, 1000)) << tabLabels().join(' ').toStdString();
    // The tool lies in a tab of its own; the documents keep theirs with their viewers.
    EXPECT_EQ(navigator()->depth(), 2);
    Route* tool = navigator()->top();
    // Route and content are remembered as pointers for the identity checks made after the tab
    // switches.
    QWidget* screen = tool->content();
    // Entry 1 is notes.txt, opened second. The tool takes the selection in the bar, but the
    // document beneath it remains the current file.
    EXPECT_EQ(desktopCurrentFile().value(), openDocuments().files().at(1));

    // Document tabs show their documents; the tool's tab brings it back as it was.
    click(bar()->tabs().at(1));
    ASSERT_TRUE(waitUntil(
        [&] {
            return tabLabels() == QStringList{"Home", "report.pdf*", "notes.txt", "Compress PDF"};
        },
        1000));
    EXPECT_EQ(topName(), QString::fromLatin1(documentRouteName));
    click(bar()->tabs().at(2));
    ASSERT_TRUE(waitUntil(
        [&] {
            return tabLabels() == QStringList{"Home", "report.pdf", "notes.txt*", "Compress PDF"};
        },
        1000));
    // Still home plus one route: while notes.txt shows, the tool is off the navigator's stack
    // although its tab remains in the bar.
    EXPECT_EQ(navigator()->depth(), 2);
    click(bar()->toolTab());
    ASSERT_TRUE(waitUntil([&] { return tabLabels() == onTool; }, 1000));
    // The same route with the same content widget is back, so whatever state the screen held is
    // kept across the two switches.
    EXPECT_EQ(navigator()->top(), tool);
    EXPECT_EQ(tool->content(), screen);
    keep(QStringLiteral("frame-tool-tab"));

    // The tool tab's close key closes the tool; the documents stay, and the
    // tab it was opened from (notes.txt's) shows again.
    click(bar()->toolTab()->findChild<QAbstractButton*>(QStringLiteral("desktop-tab-close")));
    ASSERT_TRUE(waitUntil([&] { return tabLabels() == QStringList{"Home", "report.pdf", "notes.txt*"}; }, 1000));
    // The palette's task must be complete by now, so that nothing started by this test is still
    // pending when it ends.
    EXPECT_TRUE(waitUntil([&] { return choosing.isReady(); }, 1000));
}

// Each tab shows the glyph of its own file's kind: tabs of one kind look
// alike, tabs of different kinds do not.
TEST_F(DesktopFrameTest, EachTabShowsTheIconOfItsFilesKind)
{
    // The first and last names share a kind, while the first five all differ. The comparisons
    // below depend on this order.
    const QStringList names{"report.pdf", "budget.xlsx", "photo.png", "bundle.zip", "notes.txt", "contract.pdf"};
    for (const QString& name : names) {
        openDocument(name);
    }
    openDocument(QStringLiteral("current.md")); // selected, in the accent: not compared
    QApplication::processEvents();
    // Drops Home, so that tabs[i] belongs to names[i]. One more tab than names is left over, for
    // the selected document.
    const QList<QAbstractButton*> tabs = bar()->tabs().mid(1);
    ASSERT_EQ(tabs.size(), names.size() + 1);
    // The icon's square at the tab's start, as painted.
    QList<QImage> icons;
    for (int i = 0; i < names.size(); ++i) {
        const QImage tab = tabs[i]->grab().toImage();
        const double dpr = tab.devicePixelRatio();
        // The grabbed image is in device pixels, so the 15 by 15 square is scaled. For a tab 35
        // high at ratio 2, the top is (35 - 15) / 2 * 2 = 20, the left edge is 10 * 2 = 20 and
        // each side is 30.
        icons << tab.copy(QRectF(10 * dpr, (tabs[i]->height() - 15) / 2.0 * dpr, 15 * dpr, 15 * dpr).toRect());
    }
    EXPECT_EQ(icons[0], icons[5]) << "two PDFs";
    // Compares each pair among the first five once, ten pairs in all. Index 5 is left out because
    // it has to equal index 0.
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
            EXPECT_NE(icons[i], icons[j]) << names[i].toStdString() << " and " << names[j].toStdString();
        }
    }
}

// Opens more documents than the strip can show, then checks the tabs' sizes, the order of the
// bar's parts and the scrolling in both directions.
TEST_F(DesktopFrameTest, ManyTabsScrollWhileTheOpenKeyStaysInTheBar)
{
    for (int i = 0; i < 12; ++i) {
        openDocument(QStringLiteral("a long document name number %1.pdf").arg(i));
    }
    QApplication::processEvents();
    // Twelve documents and Home.
    EXPECT_EQ(bar()->tabs().size(), 13);
    for (QAbstractButton* tab : bar()->tabs()) {
        EXPECT_LE(tab->width(), DesktopTabBar::tabMaxWidth);
        EXPECT_EQ(tab->height(), DesktopTabBar::tabHeight);
    }
    QScrollArea* strip = bar()->strip();
    // The content is wider than the strip, which proves that the tabs overflow. Without that, the
    // scrolling checks below would have nothing to test.
    EXPECT_LT(strip->width(), strip->widget()->width());
    EXPECT_LE(bar()->searchBox()->geometry().right(), bar()->width());
    EXPECT_GT(bar()->openKey()->geometry().left(), strip->geometry().left());
    EXPECT_LT(bar()->openKey()->geometry().right(), bar()->searchBox()->geometry().left());
    // The selected (last) tab is scrolled into view.
    QAbstractButton* last = bar()->tabs().last();
    ASSERT_TRUE(waitUntil([&] { return strip->horizontalScrollBar()->value() > 0; }, 1000));
    // Translated into the viewport's coordinates, so the current scroll offset is already taken
    // into account.
    const QRect shown = QRect(last->mapTo(strip->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(strip->viewport()->rect().contains(shown));
    keep(QStringLiteral("desktop_frame_many_tabs"));

    // Only whole tabs show, at every wheel step back to the first tab and on
    // to the last: none is cut at the strip's edges, under the home tab.
    auto shownTabs = [&] {
        QStringList names;
        for (QAbstractButton* tab : bar()->tabs().mid(1)) {
            const QRect at(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size());
            // A tab wholly outside gives an empty overlap and one wholly inside gives itself;
            // anything else is cut. In a viewport spanning 0 to 399, a tab from 380 to 519 leaves
            // 380 to 399, which is neither, and fails.
            const QRect inside = at.intersected(strip->viewport()->rect());
            EXPECT_TRUE(inside.isEmpty() || inside == at) << tab->text().toStdString() << " is cut";
            if (inside == at) {
                names << tab->text();
            }
        }
        return names;
    };
    EXPECT_TRUE(shownTabs().contains(last->text()));
    auto turn = [&](int notches) {
        // One wheel notch is 120 units in Qt. A positive turn moves back towards the first tab and
        // a negative one towards the last. The event is sent straight to the viewport, so it does
        // not depend on where the real pointer is.
        QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &wheel);
        QApplication::processEvents();
    };
    for (int i = 0; i < 12; ++i) {
        turn(1);
        // The returned names are dropped on purpose: the call is made for the check inside it,
        // that no tab is cut at this step.
        shownTabs();
    }
    EXPECT_EQ(shownTabs().first(), bar()->tabs().at(1)->text());
    // The strip's forward key, then the open key, right after the strip.
    EXPECT_EQ(bar()->scrollForwardKey()->geometry().left(), strip->geometry().right() + 1);
    // QRect::right() is left + width - 1, so adding 1 gives the first free column. A key at 300
    // and 30 wide has its right at 329, and its neighbour begins at 330 with no gap.
    EXPECT_EQ(bar()->openKey()->geometry().left(), bar()->scrollForwardKey()->geometry().right() + 1);
    keep(QStringLiteral("desktop_frame_many_tabs_first"));
    for (int i = 0; i < 12; ++i) {
        turn(-1);
        shownTabs();
    }
    EXPECT_EQ(shownTabs().last(), last->text());
}

// Covers the rail's three duties: showing where the user is, taking them elsewhere, and counting
// the jobs in progress. Its selection has to follow the navigator also when routes are pushed
// without a click on the rail.
TEST_F(DesktopFrameTest, RailSelectsExactlyTheDestinationOnScreenAndCountsActiveJobs)
{
    // Collects every checked item instead of looking for one, so comparing with a list of one name
    // also proves that nothing else is selected.
    auto checked = [&] {
        QStringList names;
        for (QAbstractButton* item : rail()->items()) {
            if (item->isChecked()) {
                names.append(item->text());
            }
        }
        return names;
    };
    QStringList labels;
    for (QAbstractButton* item : rail()->items()) {
        labels.append(item->text());
    }
    EXPECT_EQ(labels, (QStringList{"Home", "Files", "All tools", "Tasks", "Vault", "Inbox", "Settings"}));
    EXPECT_EQ(checked(), QStringList{"Home"});
    // Settings sits at the bottom.
    EXPECT_GT(rail()->items().last()->y(), rail()->height() / 2);

    // Each destination with the route name expected on top. Home comes last with an empty name
    // because it is the bottom of the stack and pushes no route.
    const std::pair<WorkspaceDestination, QString> cases[] = {
        {WorkspaceDestination::files, "/files"},           {WorkspaceDestination::tools, "/tools"},
        {WorkspaceDestination::tasks, "/tasks"},           {WorkspaceDestination::signatures, "/signatures"},
        {WorkspaceDestination::settings, "/settings"},     {WorkspaceDestination::home, ""},
    };
    for (const auto& [destination, route] : cases) {
        QAbstractButton* item = rail()->item(destination);
        click(item);
        ASSERT_TRUE(waitUntil([&] { return checked() == QStringList{item->text()}; }, 1000)) << route.toStdString();
        // Going from Files straight to All tools still gives depth 2: a destination takes the
        // place of the previous one above home.
        EXPECT_EQ(navigator()->depth(), route.isEmpty() ? 1 : 2);
        if (!route.isEmpty()) {
            EXPECT_EQ(topName(), route);
            EXPECT_FALSE(bar()->tabs().first()->isChecked());
        }
    }
    // A tool on top: no item selected.
    navigator()->push(new Route(QStringLiteral("/tool/mergePdf"), new QWidget));
    // A tool route matches no destination, so the list must be empty and not fall back to Home.
    ASSERT_TRUE(waitUntil([&] { return checked().isEmpty(); }, 1000));
    navigator()->pop();

    // The inbox has its own item: its page opens on home's navigator as a
    // destination does (a tool above home leaves), selected while it shows.
    navigator()->push(new Route(QStringLiteral("/tool/mergePdf"), new QWidget));
    ASSERT_TRUE(waitUntil([&] { return checked().isEmpty(); }, 1000));
    click(rail()->inboxItem());
    ASSERT_TRUE(waitUntil([&] { return checked() == QStringList{"Inbox"}; }, 1000));
    EXPECT_EQ(topName(), QStringLiteral("/shared"));
    // A depth of 3 here would mean that the tool was still lying beneath the inbox page.
    EXPECT_EQ(navigator()->depth(), 2);
    click(rail()->inboxItem()); // shown already: stays
    QApplication::processEvents();
    EXPECT_EQ(navigator()->depth(), 2);
    click(rail()->item(WorkspaceDestination::files));
    ASSERT_TRUE(waitUntil([&] { return checked() == QStringList{"Files"}; }, 1000));
    EXPECT_EQ(topName(), QStringLiteral("/files"));
    click(rail()->item(WorkspaceDestination::home));
    ASSERT_TRUE(waitUntil([&] { return checked() == QStringList{"Home"}; }, 1000));

    // Three running jobs and a queued one (three run at a time) show 4.
    EXPECT_EQ(rail()->badgeCount(), 0);
    for (int i = 0; i < 4; ++i) {
        holdJob();
    }
    ASSERT_TRUE(waitUntil([&] { return rail()->badgeCount() == 4; }, 1000));
    EXPECT_EQ(rail()->item(WorkspaceDestination::tasks)->accessibleName(), QStringLiteral("Tasks, 4 running"));
    // Released here and not left to TearDown, so that the test can watch the badge fall to 0 and
    // the count leave the accessible name.
    _release = true;
    ASSERT_TRUE(waitUntil([&] { return rail()->badgeCount() == 0; }, 3000));
    EXPECT_EQ(rail()->item(WorkspaceDestination::tasks)->accessibleName(), QStringLiteral("Tasks"));
}

// A screen that takes the whole window (the scan review) closes under a
// pointer that stays where its back key was, over the rail's Home tile: the
// tile does not light up as if selected until the pointer moves over it.
TEST_F(DesktopFrameTest, ARailTileThatComesUnderAStillPointerIsNotLitUntilThePointerMoves)
{
    QAbstractButton* home = rail()->item(WorkspaceDestination::home);
    QAbstractButton* files = rail()->item(WorkspaceDestination::files);
    navigator()->push(new Route(QStringLiteral("/tool/importScans"), new QWidget));
    // The tool route takes the selection off Home first. A selected tile would differ in colour
    // for that reason alone and spoil the comparison with Files.
    ASSERT_TRUE(waitUntil([&] { return !home->isChecked(); }, 1000));
    auto* review = new Route(QStringLiteral("scanReview"), new QWidget);
    // This argument marks the route as one that hides the workspace around it, which is why the
    // rail disappears after the push.
    review->setArguments(QVariant::fromValue(WorkspaceHidden{}));
    navigator()->push(review);
    ASSERT_TRUE(waitUntil([&] { return !rail()->isVisible(); }, 1000));
    // The pointer is placed while the rail is hidden, so when the rail returns the tile appears
    // beneath it without any movement.
    QCursor::setPos(home->mapToGlobal(home->rect().center()));
    navigator()->pop();
    // Waits until Qt itself reports the tile as under the mouse. The colour check then proves that
    // this state alone does not light it.
    ASSERT_TRUE(waitUntil([&] { return rail()->isVisible() && home->underMouse(); }, 2000));
    // The same spot of two unselected tiles, one under the pointer.
    const QPoint spot(6, 6);
    const auto colourAt = [&](QAbstractButton* item) { return item->grab().toImage().pixelColor(spot); };
    EXPECT_FALSE(home->isChecked());
    EXPECT_EQ(colourAt(home), colourAt(files));
    // A move to one pixel beside the centre, still inside the tile, delivered directly to it. This
    // is the movement that may turn the hover look on.
    QMouseEvent moved(QEvent::MouseMove, QPointF(home->rect().center() + QPoint(1, 0)),
                      QPointF(home->mapToGlobal(home->rect().center() + QPoint(1, 0))), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(home, &moved);
    EXPECT_NE(colourAt(home), colourAt(files));
    navigator()->pop();
}

// In every language each label keeps its words whole on at most two lines at
// the normal size, and each line, measured in either weight, lies inside the
// tile: nothing is cut or shrunk.
TEST_F(DesktopFrameTest, RailLabelsFitTheirTilesInEveryLanguage)
{
    for (const Locale& locale : AppLocalizations::appLocales()) {
        SCOPED_TRACE(locale.toString().toStdString());
        runTask(services->locale()->setLocale(locale));
        QApplication::processEvents();
        // The expected texts are looked up separately from the running app, so a rail that missed
        // the language change fails on the label comparison.
        const auto catalogue = lookupAppLocalizations(locale);
        // A lower bound and not an exact width: the rail may be wider than its constant in some
        // languages.
        EXPECT_GE(rail()->width(), DesktopRail::railWidth);
        for (WorkspaceDestination destination : workspaceDestinations()) {
            const QString label = destinationLabel(destination, *catalogue);
            SCOPED_TRACE(label.toStdString());
            QAbstractButton* item = rail()->item(destination);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(), label);
            EXPECT_TRUE(QRect(QPoint(0, 0), rail()->size()).contains(item->geometry()));
            const QStringList lines = rail()->labelLines(destination);
            EXPECT_LE(lines.size(), 2);
            // Joining with single spaces must give back the label exactly, so lines break only at
            // spaces, with no hyphen added and no ellipsis.
            EXPECT_EQ(lines.join(QLatin1Char(' ')), label);
            EXPECT_EQ(rail()->labelFont(destination).pointSizeF(), chromeFont(11, false, label).pointSizeF());
            const QRectF box = rail()->labelBox(destination);
            EXPECT_TRUE(QRectF(item->rect()).contains(box));
            for (const bool bold : {false, true}) {
                const QFontMetricsF metrics(chromeFont(11, bold, label));
                // The small allowance absorbs rounding in fractional font heights: two lines of
                // 14.5 need 29, and a box of 28.995 still passes.
                EXPECT_GE(box.height() + 0.01, metrics.height() * lines.size());
                for (const QString& line : lines) {
                    EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
                }
            }
        }
    }
}

// Follows the search box from click to Escape. Typing goes straight to the field, which is why the
// palette has to open with the focus already there.
TEST_F(DesktopFrameTest, SearchBoxOpensThePaletteWithTheCaretInItsField)
{
    QAbstractButton* search = bar()->searchBox();
    EXPECT_EQ(search->size(), QSize(DesktopTabBar::searchWidth, DesktopTabBar::searchHeight));
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search tools and files, Ctrl K"));
    click(search);
    CommandPalette* palette = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (palette = app->findChild<CommandPalette*>()) && palette->isVisible(); }, 1000));
    EXPECT_TRUE(palette->searchField()->hasFocus());
    QTest::keyClicks(palette->searchField(), QStringLiteral("compress"));
    ASSERT_FALSE(palette->entries().isEmpty());
    // Compares the tool's id and not its title, so the check does not depend on wording. The
    // assertion above keeps first() from being called on an empty list.
    EXPECT_EQ(palette->entries().first().tool->id, ToolId::compressPdf);
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    // The palette has to be gone from the app's widget tree, not just hidden, since findChild
    // would still find a hidden one.
    ASSERT_TRUE(waitUntil([&] { return app->findChild<CommandPalette*>() == nullptr; }, 1000));
}

// The box keeps its size; its hint is whole in every language.
TEST_F(DesktopFrameTest, TheSearchBoxHintFitsInEveryLanguage)
{
    for (const Locale& locale : AppLocalizations::appLocales()) {
        runTask(services->locale()->setLocale(locale));
        QApplication::processEvents();
        const QString hint = lookupAppLocalizations(locale)->desktopPaletteHint();
        QAbstractButton* search = bar()->searchBox();
        // Asserted, because measuring the hint below would prove nothing if the box were showing
        // another text.
        ASSERT_EQ(search->text(), hint) << locale.toString().toStdString();
        EXPECT_EQ(search->size(), QSize(DesktopTabBar::searchWidth, DesktopTabBar::searchHeight));
        // Measured with the font and width that the bar reports for the hint, not with the outer
        // width of the box.
        EXPECT_LE(QFontMetricsF(bar()->searchHintFont()).horizontalAdvance(hint), bar()->searchHintWidth())
            << locale.toString().toStdString() << ": \"" << hint.toStdString() << "\"";
        if (locale.toString() == u"fr") {
            keep(QStringLiteral("desktop_frame_search_fr"));
        }
    }
}

// Arabic switches the layout to right to left: the rail moves to the right edge, the tabs begin on
// the right and the search box goes left. TearDown restores both language and direction.
TEST_F(DesktopFrameTest, RightToLeftMirrorsTheRailAndTheTabBar)
{
    openDocument(QStringLiteral("report.pdf"));
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    QApplication::processEvents();
    const auto arabic = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    EXPECT_EQ(bar()->tabs().first()->text(), arabic->shellHome());
    EXPECT_EQ(rail()->items().first()->text(), arabic->shellHome());
    const QPoint railAt = rail()->mapTo(frame(), QPoint(0, 0));
    // In a frame 1200 wide with a rail of 80, its left edge would be at 1120, flush with the right
    // side. This also requires the rail to have exactly its constant width in Arabic.
    EXPECT_EQ(railAt.x(), frame()->width() - DesktopRail::railWidth);
    EXPECT_GT(bar()->tabs().first()->mapTo(bar(), QPoint(0, 0)).x(), bar()->width() / 2);
    EXPECT_LT(bar()->searchBox()->x(), bar()->width() / 2);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        setTheme(mode);
        keep(QStringLiteral("desktop_frame_ar_%1").arg(mode == ThemeMode::dark ? "dark" : "light"));
    }
}

// Takes the reference pictures of the frame with documents open and a badge on Tasks. The two jobs
// stay held until TearDown, so the badge does not change between pictures.
TEST_F(DesktopFrameTest, RendersInLightAndDark)
{
    openDocument(QStringLiteral("Quarterly report.pdf"));
    openDocument(QStringLiteral("notes.txt"));
    holdJob();
    holdJob();
    ASSERT_TRUE(waitUntil([&] { return rail()->badgeCount() == 2; }, 1000));
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        setTheme(mode);
        keep(QStringLiteral("desktop_frame_%1").arg(mode == ThemeMode::dark ? "dark" : "light"));
    }
    // The loop above ends on the dark theme, so this picture of the Files page is dark too, as its
    // name says.
    runTask(app->workspace()->open(WorkspaceDestination::files));
    settleWindow();
    keep(QStringLiteral("desktop_frame_files_dark"));
}

namespace {

// The frame against a local backend where Ben has requests to sign.
class DesktopFrameSigningTest : public DesktopFrameTest {
protected:
    void SetUp() override
    {
        // The backend, Ben's account and the address are all in place before the base set-up runs.
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(QStringLiteral("ben@example.test"), password, QStringLiteral("Ben Okafor"), true);
        backendUrl = backend->baseUrl();
        DesktopFrameTest::SetUp();
    }
    void TearDown() override
    {
        // Signs out before the base tear-down, while the services are still there. Both checks are
        // needed: services may be null if set-up stopped early, and a test may already have signed
        // out.
        if (services && services->auth()->user()) {
            runTask(services->auth()->signOut());
        }
        DesktopFrameTest::TearDown();
    }
    // A request from Ada waiting for Ben, with its notification.
    void requestForBen(const QString& id)
    {
        // Adds two linked records under one id: a request, which the badge counts, and a
        // notification, which can light the unread dot. Each call needs an id of its own.
        TestSigningBackend::Request request;
        request.id = id;
        request.ownerEmail = QStringLiteral("ada@example.test");
        request.ownerName = QStringLiteral("Ada");
        request.fileName = QStringLiteral("Lease.pdf");
        request.createdAt = QDateTime::currentDateTimeUtc();
        TestSigningBackend::Recipient ben;
        // Derived from the request's id, so "req1" gives "req1-ben" and the recipients of
        // different requests stay distinct.
        ben.id = id + QStringLiteral("-ben");
        ben.email = QStringLiteral("ben@example.test");
        ben.onOrvel = true;
        request.recipients.append(ben);
        backend->signing.requests.append(request);
        backend->signing.notify(ben.email, QStringLiteral("request_received"), QStringLiteral("Ada sent you a document"),
                                request.fileName, id);
    }

    const QString password = QStringLiteral("correct horse battery");
    // Owned by the fixture and destroyed with it, after TearDown has run, so the sign-out there
    // still has its backend.
    std::unique_ptr<TestAccountBackend> backend;
};

} // namespace

// Takes the inbox item through its states in order: nothing before sign-in, a number while
// requests wait, a dot when only unread notifications remain, then nothing again.
TEST_F(DesktopFrameSigningTest, TheInboxItemShowsWhatWaitsForTheSignedInUser)
{
    QAbstractButton* vault = rail()->item(WorkspaceDestination::signatures);
    QAbstractButton* inbox = rail()->inboxItem();
    ASSERT_NE(inbox, nullptr);
    requestForBen(QStringLiteral("req1"));
    requestForBen(QStringLiteral("req2"));
    // Both requests already wait in the backend, but with nobody signed in the rail must not count
    // them.
    EXPECT_EQ(rail()->signingBadgeCount(), 0);

    runTask(services->auth()->signIn(QStringLiteral("ben@example.test"), password));
    ASSERT_TRUE(waitUntil([&] { return rail()->signingBadgeCount() == 2; }, 5000));
    // The number takes precedence: two notifications are unread as well, yet the dot stays hidden
    // while a badge is shown.
    EXPECT_FALSE(rail()->unreadDotShown());
    EXPECT_EQ(inbox->accessibleName(), QStringLiteral("Inbox, waiting for you: 2"));
    // The vault holds the user's own signatures: it counts nothing.
    EXPECT_EQ(vault->accessibleName(), QStringLiteral("Vault"));
    keep(QStringLiteral("desktop_rail_signing_badge_light"));
    setTheme(ThemeMode::dark);
    keep(QStringLiteral("desktop_rail_signing_badge_dark"));
    setLanguage(QStringLiteral("ar"));
    keep(QStringLiteral("desktop_rail_signing_badge_ar"));
    EXPECT_EQ(rail()->signingBadgeCount(), 2);
    runTask(services->locale()->setLocale(std::nullopt));
    runTask(services->theme()->setMode(ThemeMode::light));

    // Both signed elsewhere: only the unread notifications are left, as a dot.
    for (TestSigningBackend::Request& request : backend->signing.requests) {
        // Ben is the only recipient that requestForBen adds, so the first entry is his. His status
        // and that of the whole request are both set to signed.
        request.recipients.first().status = QStringLiteral("signed");
        request.status = QStringLiteral("signed");
    }
    // The change was made in the backend alone, so the rail learns of it through this refresh.
    // runTask waits for it to finish, and the checks can follow at once.
    runTask(services->notifications()->refresh());
    EXPECT_EQ(rail()->signingBadgeCount(), 0);
    EXPECT_TRUE(rail()->unreadDotShown());
    EXPECT_EQ(inbox->accessibleName(), QStringLiteral("Inbox"));
    runTask(services->notifications()->markAllRead());
    EXPECT_FALSE(rail()->unreadDotShown());

    requestForBen(QStringLiteral("req3"));
    runTask(services->notifications()->refresh());
    // One and not three: req1 and req2 are still listed but signed, so only req3 waits for Ben.
    EXPECT_EQ(rail()->signingBadgeCount(), 1);
    // Signing out takes the badge away.
    runTask(services->auth()->signOut());
    EXPECT_EQ(rail()->signingBadgeCount(), 0);
    EXPECT_FALSE(rail()->unreadDotShown());
}
