/*
 * Sends real mouse events to a KeyButton in a shown window and checks that a tap and a held press
 * reach separate callbacks. Counters captured by reference record which callback ran, so they are
 * read right after each event. The second test builds keys with no action and expects them
 * disabled.
 */
#include "ui/kit/key_button.h"

#include "kit_fixture.h"
#include "support/run_task.h"
#include "ui/kit/dashed_key.h"
#include "ui/kit/mono_label.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

TEST(KeyButton, TapAndLongPressGoToTheirActions)
{
    orvel::testing::KitWindow win;
    int taps = 0, longPresses = 0;
    KeyButtonOptions o;
    o.onTap = [&taps] { ++taps; };
    o.onLongPress = [&longPresses] { ++longPresses; };
    o.height = 56;
    o.accessibleLabel = QStringLiteral("Add a page");
    auto* key = win.hold(new KeyButton(new MonoLabel(QStringLiteral("Add")), o), {200, 80});
    EXPECT_TRUE(key->isEnabled());
    EXPECT_TRUE(key->hasShadow());
    EXPECT_EQ(key->accessibleName(), QStringLiteral("Add a page"));

    QTest::mouseClick(key, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // Held past the long-press time: the long press runs and the release is no tap.
    QTest::mousePress(key, Qt::LeftButton);
    // The release has to come after the long press has run, so the wait sits between the two mouse
    // events. ASSERT ends the test here if 2000 ms pass without it.
    ASSERT_TRUE(waitUntil([&] { return longPresses == 1; }, 2000));
    QTest::mouseRelease(key, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(KeyButton, WithoutATapActionDisabledAndFlat)
{
    orvel::testing::KitWindow win;
    KeyButtonOptions o;
    auto* key = win.hold(new KeyButton(new MonoLabel(QStringLiteral("Flat")), o), {200, 80});
    EXPECT_FALSE(key->isEnabled());
    EXPECT_FALSE(key->hasShadow());

    auto* dashed = new DashedKey(QStringLiteral("Add signer"));
    win.hold(dashed, {200, 120});
    EXPECT_FALSE(dashed->isEnabled());
    EXPECT_EQ(dashed->accessibleName(), QStringLiteral("Add signer"));
    EXPECT_EQ(dashed->height(), DashedKey::keyHeight);
}
