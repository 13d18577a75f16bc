/*
 * Checks the geometry for a window split by a hinge: which pane the content takes, which pages get
 * wrapped to stay in it, and which window insets still apply inside a part of the area.
 */
#include "ui/kit/hinge_safe.h"

#include "ui/kit/sub_screen.h"

#include <gtest/gtest.h>

using namespace orvel;

TEST(HingeSafe, TakesTheWiderOrTallerPaneAndBreaksTiesByTheHinge)
{
    const QSizeF window(1000, 800);
    const struct {
        QRectF hinge;
        QRectF pane;
    } cases[] = {
        // Vertical, equal panes: the left one.
        {{490, 0, 20, 800}, {0, 0, 490, 800}},
        // Vertical, the right pane wider.
        {{300, 0, 20, 800}, {320, 0, 680, 800}},
        // Horizontal, equal panes: the lower one.
        {{0, 390, 1000, 20}, {0, 410, 1000, 390}},
        // Horizontal, the upper pane taller.
        {{0, 500, 1000, 20}, {0, 0, 1000, 500}},
    };
    // For the hinge at x = 300, 20 wide, the panes are 300 and 1000 - 320 = 680 wide, so the right
    // one wins.
    for (const auto& c : cases) {
        EXPECT_EQ(HingeSafe::paneFor(Hinge{c.hinge}, window), c.pane) << c.hinge.x() << "," << c.hinge.y();
    }
}

TEST(HingeSafe, FirstAndHingeAwarePagesAreNotWrapped)
{
    // Having HingeAware as a base is what exempts this page, even when it isn't the first.
    struct AwarePage : QWidget, HingeAware {};
    QWidget plain;
    AwarePage aware;
    EXPECT_EQ(HingeSafe::wrapPage(&plain, true), &plain);
    EXPECT_EQ(HingeSafe::wrapPage(&aware, false), &aware);
    QWidget* wrapped = HingeSafe::wrapPage(new QWidget, false);
    EXPECT_NE(qobject_cast<HingeSafe*>(wrapped), nullptr);
    delete wrapped;
}

TEST(SubScreen, KeepsInsetsOnlyWhereItTouchesTheArea)
{
    const QSizeF area(1000, 800);
    const QMargins insets(10, 20, 30, 40);
    // The left pane ends at 490 of 1000, so the right inset becomes 0 and the other three stay.
    EXPECT_EQ(SubScreen::insetsFor({0, 0, 490, 800}, area, insets), QMargins(10, 20, 0, 40));
    EXPECT_EQ(SubScreen::insetsFor({510, 0, 490, 800}, area, insets), QMargins(0, 20, 30, 40));
    EXPECT_EQ(SubScreen::insetsFor({0, 410, 1000, 390}, area, insets), QMargins(10, 0, 30, 40));

    QWidget outside;
    SubScreen screen({0, 0, 100, 100}, new QWidget, area);
    EXPECT_FALSE(SubScreen::within(&outside));
    EXPECT_TRUE(SubScreen::within(screen.findChild<QWidget*>()));
}
