#include "ui/kit/back_on_top.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace orvel;

// A page under a stack of routes: starts once, reads again only when it was
// covered by a page above it, not when the window itself went away.
TEST(BackOnTop, StartsOnceAndReadsAgainOnlyAfterBeingCovered)
{
    QStackedWidget window;
    auto* page = new QWidget;
    auto* above = new QWidget;
    window.addWidget(page);
    window.addWidget(above);
    int first = 0;
    int again = 0;
    whenBackOnTop(
        page, [&] { ++first; }, [&] { ++again; });

    window.show();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 0);

    window.setCurrentWidget(above);
    window.setCurrentWidget(page);
    EXPECT_EQ(again, 1);

    // The window hidden and shown again: the page was never covered.
    window.hide();
    window.show();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 1);

    window.setCurrentWidget(above);
    window.setCurrentWidget(page);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(again, 2);
}
