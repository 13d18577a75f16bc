/*
 * Drives the slide control by drag and by key and counts how often its confirm task runs. A drag
 * moves the knob, release() either confirms or lets it spring back, and the tests wait for both to
 * settle before reading the count.
 */
#include "ui/kit/slide_to_confirm.h"

#include "kit_fixture.h"
#include "support/run_task.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// A QCoro task runs as soon as it is called, so the count goes up at the start of a confirmation,
// not at its end.
QCoro::Task<void> countConfirm(int* count)
{
    ++*count;
    co_return;
}

} // namespace

TEST(SlideToConfirm, FiresOnlyPastItsThreshold)
{
    struct Case {
        double fraction;
        // The threshold itself counts: 0.89 of the travel springs back, 0.9 confirms.
        bool fires;
    } cases[] = {{0.5, false}, {0.89, false}, {0.9, true}, {1.0, true}};
    for (const Case& c : cases) {
        orvel::testing::KitWindow win;
        int confirmed = 0;
        auto* slide = win.hold(new SlideToConfirm(QStringLiteral("Slide to sign"), QStringLiteral("Signing"),
                                                  [&confirmed] { return countConfirm(&confirmed); },
                                                  QStringLiteral("Slide to sign")),
                               {400, 68});
        slide->dragBy(slide->travel() * c.fraction);
        slide->release();
        ASSERT_TRUE(waitUntil([&] { return !slide->isConfirming() && !slide->isSpringing(); }, 2000));
        // One more turn of the event loop lets a late confirmation arrive, so an expected 0 is not
        // read too early.
        QApplication::processEvents();
        EXPECT_EQ(confirmed, c.fires ? 1 : 0) << c.fraction;
        // Either way the knob ends back at the start.
        ASSERT_TRUE(waitUntil([&] { return slide->position() == 0; }, 2000)) << c.fraction;
    }
}

TEST(SlideToConfirm, RightToLeftAdvancesLeftAndBusyIgnoresDrags)
{
    orvel::testing::KitWindow win(OrvelApp::desktopLight(), QStringLiteral("ar"));
    int confirmed = 0;
    auto* slide = win.hold(new SlideToConfirm(QStringLiteral("a"), QStringLiteral("b"),
                                              [&confirmed] { return countConfirm(&confirmed); }, QStringLiteral("a")),
                           {400, 68});
    // In Arabic the knob advances leftwards, so minus half the travel gives a position of +0.5.
    slide->dragBy(-slide->travel() * 0.5);
    EXPECT_NEAR(slide->position(), 0.5, 1e-9);
    slide->setBusy(true);
    slide->dragBy(-100);
    EXPECT_NEAR(slide->position(), 0.5, 1e-9);
    // Busy shows the knob at the end while the dragged position stays 0.5; the two values are
    // separate.
    EXPECT_EQ(slide->shownPosition(), 1.0);
    slide->setBusy(false);
    ASSERT_TRUE(waitUntil([&] { return slide->position() == 0; }, 2000));
    EXPECT_EQ(confirmed, 0);
}

// The keyboard way: Enter, the keypad's Enter or Space on the focused control
// confirms once; other keys, a held key's repeats and a busy control do nothing.
TEST(SlideToConfirm, EnterOrSpaceOnTheFocusedControlConfirms)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        orvel::testing::KitWindow win;
        int confirmed = 0;
        auto* slide = win.hold(new SlideToConfirm(
                                   QStringLiteral("Slide to sign"), QStringLiteral("Signing"),
                                   [&confirmed] { return countConfirm(&confirmed); }, QStringLiteral("Slide to sign")),
                               {400, 68});
        EXPECT_EQ(slide->focusPolicy(), Qt::StrongFocus);
        slide->setFocus();
        QTest::keyClick(slide, Qt::Key_A);
        QApplication::processEvents();
        EXPECT_EQ(confirmed, 0);
        // The last argument marks the press as an auto-repeat, which keyClick cannot send. It
        // comes before the real press, so a count of 0 shows that a repeat alone does not confirm.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(slide, &repeat);
        QApplication::processEvents();
        EXPECT_EQ(confirmed, 0);
        // Key_Enter is the keypad's key and arrives with KeypadModifier, so the control must
        // accept it with that modifier set.
        QTest::keyClick(slide, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(waitUntil([&] { return confirmed == 1 && !slide->isConfirming(); }, 2000)) << key;
        ASSERT_TRUE(waitUntil([&] { return slide->position() == 0; }, 2000));
        slide->setBusy(true);
        // The count stays at the 1 left by the press before.
        QTest::keyClick(slide, key);
        QApplication::processEvents();
        EXPECT_EQ(confirmed, 1) << key;
    }
}
