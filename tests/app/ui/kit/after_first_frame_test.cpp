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
        watched->update();
        window.repaint();
        orvel::testing::waitUntil([] { return false; }, 50);
        EXPECT_EQ(runs, 1);
    }
    // A widget that goes before its frame takes the work with it.
    int runs = 0;
    {
        auto widget = std::make_unique<QWidget>();
        afterFirstFrame(widget.get(), [&] { ++runs; });
        widget->show();
    }
    orvel::testing::waitUntil([] { return false; }, 50);
    EXPECT_EQ(runs, 0);
}
