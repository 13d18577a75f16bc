/*
 * Checks the navigator's stack of routes: what is on top after a push, pop, replace or leave, and
 * which routes hear about it. Pages, dialogs and sheets share one stack, but only a change of page
 * is told to the page below. The stack changes at once, whereas deleting a popped route and ending
 * a page transition take the event loop, so the tests wait for those. Back requests and leaving
 * run as tasks because a route may answer its leave question later.
 */
#include "ui/navigation/navigator.h"
#include "ui/navigation/route_observer.h"

#include "support/run_task.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

struct Listener : RouteAware {
    QStringList heard;
    void didPushNext() override { heard << "pushNext"; }
    void didPopNext() override { heard << "popNext"; }
    void didPush() override { heard << "push"; }
    void didPop() override { heard << "pop"; }
};

} // namespace

TEST(Navigator, PagesDialogsAndSheetsStackWithIdentityAndTellTheObserver)
{
    Navigator nav;
    nav.resize(800, 600);
    nav.show();
    auto* home = new Route(QStringLiteral("/"), new QLabel("home"));
    nav.push(home);
    EXPECT_FALSE(nav.pop()); // the first route stays

    Listener below;
    // The home route is already on the stack, so this listener hears no "push" of its own; the
    // tool route below is subscribed before it is pushed and does.
    routeObserver().subscribe(&below, home);
    auto* page = new QLabel("page");
    auto* tool = new Route(QStringLiteral("/tool/compressPdf"), page);
    Listener own;
    routeObserver().subscribe(&own, tool);
    nav.push(tool);
    EXPECT_EQ(below.heard, QStringList{"pushNext"});
    EXPECT_EQ(own.heard, QStringList{"push"});
    EXPECT_TRUE(nav.isCurrent(tool));
    // A route can be found from the widget it shows, which is what lets popPageIfCurrent take a
    // page instead of a route.
    EXPECT_EQ(Route::of(page), tool);

    // A dialog over the page covers no page.
    auto* dialog = new Route(QStringLiteral("dialog"), new QLabel("dialog"), RouteKind::dialog);
    nav.push(dialog);
    EXPECT_TRUE(nav.isCurrent(dialog));
    EXPECT_FALSE(tool->isCurrent());
    EXPECT_EQ(own.heard, QStringList{"push"});
    EXPECT_TRUE(nav.pop());
    EXPECT_TRUE(tool->isCurrent());

    // Waiting for a page gives its pop's result.
    auto* sheet = new Route(QStringLiteral("sheet"), new QLabel("sheet"), RouteKind::sheet);
    // The task stays unfinished until the sheet is popped, and the value given to pop becomes its
    // result.
    auto waiting = nav.pushAndWait(sheet);
    EXPECT_FALSE(waiting.isReady());
    nav.pop(QVariant(7));
    EXPECT_EQ(orvel::testing::runTask(std::move(waiting)).toInt(), 7);

    // The route is deleted some time after its pop, so a guarded pointer is taken beforehand; it
    // turns null when the deletion happens.
    QPointer<Route> gone(tool);
    EXPECT_TRUE(popPageIfCurrent(page));
    EXPECT_EQ(own.heard, (QStringList{"push", "pop"}));
    EXPECT_EQ(below.heard, (QStringList{"pushNext", "popNext"}));
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return gone.isNull(); }, 1000));
    EXPECT_EQ(nav.depth(), 1);
    // The observer is shared by the whole program and holds the listener's address, which is a
    // local variable here.
    routeObserver().unsubscribe(&below);
    EXPECT_FALSE(routeObserver().isSubscribed(&below));
}

TEST(Navigator, ReplaceAndRemoveKeepTheOtherRoutes)
{
    Navigator nav;
    nav.push(new Route(QStringLiteral("/"), new QWidget));
    auto* a = new Route(QStringLiteral("a"), new QWidget);
    auto* b = new Route(QStringLiteral("b"), new QWidget);
    nav.push(a);
    nav.push(b);
    auto* fresh = new Route(QStringLiteral("a2"), new QWidget);
    // Replaces a route that is covered by another: the stack goes from /, a, b to /, a2, b and the
    // top stays where it was.
    nav.replace(a, fresh);
    EXPECT_TRUE(a->wasPopped());
    EXPECT_TRUE(nav.isCurrent(b));
    EXPECT_EQ(nav.routes()[1], fresh);
    // Taking a route out from the middle leaves / and b, so the depth is 2.
    EXPECT_TRUE(nav.remove(fresh));
    EXPECT_TRUE(nav.isCurrent(b));
    EXPECT_EQ(nav.depth(), 2);
}

TEST(Navigator, PagesZoomInAndOutWhileTheNewPageIsCurrentAtOnce)
{
    // The effect setting belongs to the whole application, so it is remembered here and put back
    // at the end for the tests that follow.
    const bool effects = QApplication::isEffectEnabled(Qt::UI_General);
    QApplication::setEffectEnabled(Qt::UI_General, true);
    Navigator nav;
    nav.resize(800, 600);
    nav.show();
    auto* home = new QLabel("home");
    nav.push(new Route(QStringLiteral("/"), home));
    // Searched anew on each call, because each page change makes a transition widget of its own.
    auto transition = [&nav] { return nav.findChild<QWidget*>(QStringLiteral("orvelPageTransition")); };
    EXPECT_EQ(transition(), nullptr); // the first page just appears

    auto* page = new QLabel("page");
    auto* tool = new Route(QStringLiteral("/tool"), page);
    nav.push(tool);
    EXPECT_TRUE(nav.isCurrent(tool));
    EXPECT_TRUE(page->isVisibleTo(&nav));
    EXPECT_FALSE(home->isVisibleTo(&nav));
    // The transition widget deletes itself when it ends, so a plain pointer would dangle during
    // the wait below.
    QPointer<QWidget> zoom = transition();
    ASSERT_TRUE(zoom);
    // The new page is current while the zoom still runs, so clicks must pass through the zoom to
    // reach it.
    EXPECT_TRUE(zoom->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return zoom.isNull(); }, 2000));
    EXPECT_TRUE(page->isVisibleTo(&nav));

    EXPECT_TRUE(nav.pop());
    EXPECT_TRUE(home->isVisibleTo(&nav));
    zoom = transition();
    ASSERT_TRUE(zoom);
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return zoom.isNull(); }, 2000));

    // With the platform's animations off pages change without one.
    QApplication::setEffectEnabled(Qt::UI_General, false);
    nav.push(new Route(QStringLiteral("/tool"), new QLabel("again")));
    EXPECT_EQ(transition(), nullptr);
    QApplication::setEffectEnabled(Qt::UI_General, effects);
}

// A back request steps back inside a screen with steps of its own; leaving
// (a tab's close key, a rail destination) asks only each route's leave
// question and takes the whole stack down to its base, top first.
TEST(Navigator, LeavingTakesTheWholeStackAfterEachLeaveQuestionAndNeverStepsBack)
{
    Navigator nav;
    nav.push(new Route(QStringLiteral("/"), new QWidget));
    QStringList heard;
    // Pushes a route that can step back the given number of times and writes down each step and
    // each leave question; stays makes it refuse to leave.
    auto stepped = [&](const QString& name, int steps, bool stays) {
        auto* route = new Route(name, new QWidget);
        // The counter outlives this call because the route keeps the callback, so it is shared and
        // not a local variable.
        auto left = std::make_shared<int>(steps);
        route->setBackStep([&heard, name, left] {
            if (*left == 0) {
                // False means that no step is left, and the back request goes on to the leave
                // question.
                return false;
            }
            --*left;
            heard << name + QStringLiteral(" back");
            return true;
        });
        route->setPopGuard([&heard, name, stays]() -> QCoro::Task<bool> {
            // Captures of a coroutine lambda live in the lambda object, which therefore has to
            // exist until the task has finished.
            heard << name + QStringLiteral(" asked");
            co_return !stays;
        });
        nav.push(route);
        return route;
    };
    Route* destination = stepped(QStringLiteral("/tools"), 0, false);
    Route* base = stepped(QStringLiteral("tool"), 2, false);
    stepped(QStringLiteral("step"), 2, false);
    nav.push(new Route(QStringLiteral("dialog"), new QWidget, RouteKind::dialog));

    // Back: the dialog goes, then the step screen steps back twice before its question.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(orvel::testing::runTask(nav.maybePop()));
    }
    // Four requests: one for the dialog, two for the steps, one for the question and the pop. The
    // base keeps its two steps, as it has not been asked yet.
    EXPECT_EQ(heard, (QStringList{"step back", "step back", "step asked"}));
    EXPECT_TRUE(nav.isCurrent(base));

    heard.clear();
    stepped(QStringLiteral("step"), 2, false);
    EXPECT_TRUE(orvel::testing::runTask(nav.leave(base)));
    // Both routes still had two steps left, yet no "back" is heard.
    EXPECT_EQ(heard, (QStringList{"step asked", "tool asked"}));
    EXPECT_TRUE(nav.isCurrent(destination));
    EXPECT_TRUE(base->wasPopped());
    // A base no longer on the navigator is left already; the first route is never left.
    EXPECT_TRUE(orvel::testing::runTask(nav.leave(base)));
    EXPECT_FALSE(orvel::testing::runTask(nav.leave(nav.routes().first())));

    // A route whose question keeps it ends the leave there.
    heard.clear();
    Route* stays = stepped(QStringLiteral("stays"), 1, true);
    stepped(QStringLiteral("above"), 1, false);
    EXPECT_FALSE(orvel::testing::runTask(nav.leave(destination)));
    // The refusal stops the walk down, so the destination's own question is not asked. The route
    // above has already gone, which leaves /, /tools and the one that stays.
    EXPECT_EQ(heard, (QStringList{"above asked", "stays asked"}));
    EXPECT_TRUE(nav.isCurrent(stays));
    EXPECT_EQ(nav.depth(), 3);
}
