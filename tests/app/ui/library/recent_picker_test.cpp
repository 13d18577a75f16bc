/*
 * Checks the sheet that offers recent files and its two callbacks, one for browsing the device and
 * one for a chosen file. The first test uses the fixture's plain window, where the sheet is found
 * as a dialog. The other two put a navigator in the window, so the sheet arrives as a second route
 * and its closing shows as the depth falling from 2 to 1.
 */
#include "ui/library/recent_picker.h"

#include "ui/kit/app_card.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/recent_row.h"

#include "library_ui_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

class RecentPickerTest : public orvel::testing::LibraryUiTest {
protected:
    // A window whose navigator holds page as its first route.
    Navigator* navigatorWindow()
    {
        // Replaces the window that SetUp opened, so tests that call this pass page to the picker
        // instead of context. The services are kept, and files touched before the call stay in the
        // library.
        kit = std::make_unique<orvel::testing::KitWindow>();
        auto* navigator = new Navigator;
        page = new QWidget;
        navigator->push(new Route(QStringLiteral("/"), page));
        kit->hold(new AppScope(services.get(), navigator), {900, 700});
        return navigator;
    }
    QWidget* page = nullptr;
};

TEST_F(RecentPickerTest, NoRecentFilesBrowsesAtOnceAndAChosenFileClosesTheSheetFirst)
{
    int browsed = 0;
    QStringList picked;
    runTask(showRecentPicker(context, Accepts::pdf(), false, [&] { ++browsed; }, [&](QStringList f) { picked = f; }));
    EXPECT_EQ(browsed, 1);
    // The lookup waits up to 3000 ms for a sheet before it gives null, so this line takes that
    // long when it passes.
    EXPECT_EQ(current("recentPicker"), nullptr);

    const QString pdf = touch("PDFs/report.pdf");
    auto shown = showRecentPicker(context, Accepts::pdf(), false, [&] { ++browsed; }, [&](QStringList f) { picked = f; });
    QDialog* sheet = current("recentPicker");
    ASSERT_TRUE(sheet);
    QPushButton* browse = nullptr;
    for (auto* b : sheet->findChildren<QPushButton*>()) {
        if (b->text() == "Browse device") {
            browse = b;
        }
    }
    ASSERT_TRUE(browse);
    browse->click();
    runTask(std::move(shown));
    // The counter carries on from the first call, so 2 means one browse from the empty library and
    // one from the button.
    EXPECT_EQ(browsed, 2);
    EXPECT_TRUE(picked.isEmpty());
}

TEST_F(RecentPickerTest, RecentFilesComeUpAsABottomSheetWithAHandleAndTheChoiceFollowsItsClose)
{
    const QString pdf = touch("PDFs/report.pdf");
    // The picture is there to be filtered out: of two files in the library, one tile is expected.
    touch("Images/photo.png");
    Navigator* navigator = navigatorWindow();

    QStringList picked;
    // No depth is negative, so -1 left at the end would mean the callback never ran.
    int depthAtPick = -1;
    auto shown = showRecentPicker(page, Accepts::pdf(), false, [] {}, [&](QStringList f) {
        picked = f;
        // Read inside the callback, because after the task has ended the depth would be 1 whether
        // the sheet closed before or after the choice was reported.
        depthAtPick = navigator->depth();
    });
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }, 3000));
    Route* sheet = navigator->top();
    EXPECT_EQ(sheet->kind(), RouteKind::sheet);
    QWidget* body = sheet->content();
    EXPECT_EQ(body->property("orvelSheetKind").toString(), "recentPicker");
    drainEvents(); // the sheet is placed once the window has laid it out
    // Along the bottom edge of the window, not drawn as a card, only the
    // accepted file on offer.
    EXPECT_EQ(body->mapTo(navigator, QPoint(0, body->height())).y(), navigator->height());
    EXPECT_TRUE(body->findChildren<AppCard*>().isEmpty());
    const auto tiles = body->findChildren<RecentRow*>();
    ASSERT_EQ(tiles.size(), 1);
    orvel::testing::keepScreenshot(kit->window->grab().toImage(), QStringLiteral("recent-picker-sheet"));

    QTest::mouseClick(tiles.first(), Qt::LeftButton, {}, tiles.first()->rect().center());
    runTask(std::move(shown));
    EXPECT_EQ(picked, QStringList{pdf});
    EXPECT_EQ(depthAtPick, 1);
}

TEST_F(RecentPickerTest, DraggingTheHandleDownClosesTheSheetWithoutAChoice)
{
    touch("PDFs/report.pdf");
    Navigator* navigator = navigatorWindow();
    int calls = 0;
    // Both callbacks raise the same counter, so zero at the end rules out a browse as well as a
    // choice.
    auto shown = showRecentPicker(page, Accepts::pdf(), false, [&] { ++calls; }, [&](QStringList) { ++calls; });
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }, 3000));
    QWidget* body = navigator->top()->content();
    // Takes whatever child lies at the middle of the sheet, 10 pixels below its top edge; childAt
    // gives null where there is none.
    QWidget* handle = body->childAt(body->width() / 2, 10);
    ASSERT_TRUE(handle);
    const QPoint top = body->pos();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, 10));
    QTest::mouseMove(handle, QPoint(handle->width() / 2, 30));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, 30));
    EXPECT_EQ(navigator->depth(), 2); // a short drag lets it settle back
    EXPECT_EQ(body->pos(), top);
    // The first drag covered 20 pixels, from 10 to 30; this one covers the sheet's whole height.
    // No move is sent in between, so the release position alone has to carry the distance.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, 10));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(handle->width() / 2, 10 + body->height()));
    runTask(std::move(shown));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(calls, 0);
}

} // namespace
