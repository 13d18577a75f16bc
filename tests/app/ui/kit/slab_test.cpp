/*
 * Checks how a Slab's colours, shadow and tappability follow from whether it is primary, has an
 * action and is busy. Expected colours come from the roles of the widget or its window, so the
 * tests hold no colour values of their own.
 */
#include "ui/kit/slab.h"

#include "kit_fixture.h"
#include "ui/kit/kit_paint.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;

TEST(Slab, BusyWithAnActionKeepsItsLitColoursButIsNotTappable)
{
    orvel::testing::KitWindow win;
    int taps = 0;
    // The last two flags are primary and busy. Busy disables the widget but leaves it lit, so its
    // looks and isEnabled() disagree on purpose.
    auto* slab = win.hold(new Slab({QStringLiteral("Sign"), QStringLiteral("2 fields"), [&taps] { ++taps; }, true, true}),
                          {360, 80});
    const kit::Roles r = kit::roles(slab);
    EXPECT_FALSE(slab->isEnabled());
    EXPECT_TRUE(slab->isLit());
    EXPECT_TRUE(slab->hasShadow());
    EXPECT_EQ(slab->fillColor(), r.selection);
    QTest::mouseClick(slab, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(slab->accessibleName(), QStringLiteral("Sign, 2 fields"));

    // The same slab counts a tap once busy is off, which shows the action was held back and not
    // lost.
    slab->setBusy(false);
    QTest::mouseClick(slab, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(Slab, FillAndTextByPrimaryAndLit)
{
    orvel::testing::KitWindow win;
    const kit::Roles r = kit::roles(win.window.get());
    struct Case {
        bool primary, hasAction;
        QColor fill, text;
    } cases[] = {
        {true, true, r.selection, r.selectedText},
        {false, true, r.highlightFill, r.highlightText},
        {true, false, r.canvas, r.quiet},
        {false, false, r.canvas, r.quiet},
    };
    for (const Case& c : cases) {
        // An empty function means no action; with none, primary makes no difference and both rows
        // expect canvas and quiet.
        std::function<void()> tap;
        if (c.hasAction) {
            tap = [] {};
        }
        auto* slab = win.hold(new Slab({QStringLiteral("Go"), std::nullopt, tap, c.primary}), {360, 80});
        EXPECT_EQ(slab->fillColor(), c.fill) << c.primary << c.hasAction;
        EXPECT_EQ(slab->textColor(), c.text) << c.primary << c.hasAction;
        EXPECT_EQ(slab->hasShadow(), c.hasAction);
        EXPECT_EQ(slab->accessibleName(), QStringLiteral("Go"));
    }
}
