#include "ui/kit/after_first_frame.h"

#include "support/run_task.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace orvel;

// The gate's case: a widget whose child covers it with an opaque background
// is never sent a paint of its own, and the work still waits for the frame
// on screen, not for the show nor for a paint of the hidden window.
TEST(AfterFirstFrame, RunsOnceAfterThePaintOnScreenOfTheWidgetOrWhatCoversIt)
{
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "covered by an opaque child" : "bare");
        QWidget window;
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* watched = new QWidget;
        layout->addWidget(watched);
        if (covered) {
            auto* cover = new QWidget(watched);
            cover->setAutoFillBackground(true);
            auto* inner = new QVBoxLayout(watched);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->addWidget(cover);
        }
        int runs = 0;
        afterFirstFrame(watched, [&] { ++runs; });

        // The host's first frame, painted while the window is hidden.
        EXPECT_FALSE(window.grab().isNull());
        QApplication::processEvents();
        EXPECT_EQ(runs, 0);

        window.show();
        EXPECT_EQ(runs, 0); // shown, not painted yet
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return runs > 0; }, 3000));
        // Later frames, and the work a second run would queue, run nothing more.
        watched->update();
        window.repaint();
        orvel::testing::drainEvents();
        EXPECT_EQ(runs, 1);
    }
    // A widget that goes before its frame takes the work with it: the first
    // frame of a window shown after it runs its own work and nothing of the
    // one that went.
    int runs = 0;
    {
        auto widget = std::make_unique<QWidget>();
        afterFirstFrame(widget.get(), [&] { ++runs; });
        widget->show();
    }
    QWidget next;
    next.resize(200, 100);
    int nextRuns = 0;
    afterFirstFrame(&next, [&] { ++nextRuns; });
    next.show();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return nextRuns > 0; }, 3000));
    orvel::testing::drainEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(nextRuns, 1);
}
