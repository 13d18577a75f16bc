/*
 * Sends made-up wheel and key events to sliders held in a test window and compares their integer
 * values before and after. One test checks that a slider inside a scroll area refuses the wheel
 * until it has focus. The other checks how far an arrow key and a page key move the value for
 * several division counts.
 */
#include "ui/kit/kit_slider.h"
#include "ui/kit/labeled_slider.h"

#include "kit_fixture.h"

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Notches of the wheel over widget's middle; whether the widget took them.
// (Qt hands a wheel the widget ignores on to its parents when it comes from
// the window system.)
bool wheelOver(QWidget* widget, int notches)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A new event starts out accepted, so without this a handler that leaves the flag alone would
    // count as having taken the wheel.
    wheel.setAccepted(false);
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

} // namespace

TEST(KitSliderTest, TheWheelMovesOnlyAFocusedSliderAndElseGoesOnToTheListAroundIt)
{
    orvel::testing::KitWindow win(OrvelApp::desktopLight());
    auto* scroll = new QScrollArea;
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    QList<LabeledSlider*> sliders;
    for (int i = 0; i < 12; ++i) {
        sliders << new LabeledSlider(QStringLiteral("Brightness"), 0.4, -1, 1, 40, [](double) {});
        column->addWidget(sliders.last());
    }
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    win.hold(scroll, {360, 200});
    QSlider* under = sliders.at(1)->slider();
    // WheelFocus contains the StrongFocus bits, so the masked value is compared with the whole of
    // it: StrongFocus alone gives a nonzero mask yet passes.
    ASSERT_NE(under->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel would take the focus first";
    const int before = under->value();

    EXPECT_FALSE(wheelOver(under, -1)) << "the list around it would not scroll";
    EXPECT_EQ(under->value(), before) << "a wheel over an untouched slider changed it";

    // A click (or Tab) gives it the keyboard: then the wheel is its own.
    under->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(under->hasFocus());
    EXPECT_TRUE(wheelOver(under, 1));
    EXPECT_NE(under->value(), before);
}

TEST(KitSliderTest, KeysMoveAVisibleShareOfEveryRange)
{
    orvel::testing::KitWindow win(OrvelApp::desktopLight());
    // Expected steps are a hundredth and a tenth of the divisions, rounded and at least 1: 250
    // gives 2.5, so 3, and 25; 9 gives 0.09, raised to 1, and 0.9, rounded to 1.
    const struct {
        int divisions;
        int arrow, page;
    } rows[] = {{1000, 10, 100}, {100, 1, 10}, {40, 1, 4}, {9, 1, 1}, {250, 3, 25}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.divisions);
        // Starting at 0, the middle of -50 to 50, leaves room for both key presses, so the maximum
        // clamps neither.
        auto* labeled = win.hold(new LabeledSlider(QStringLiteral("Exposure"), 0, -50, 50, row.divisions, [](double) {}),
                                 {360, 80});
        QSlider* slider = labeled->slider();
        slider->setFocus();
        const int start = slider->value();
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(slider->value() - start, row.arrow);
        QTest::keyClick(slider, Qt::Key_PageUp);
        EXPECT_EQ(slider->value() - start, row.arrow + row.page);
    }
    // A range set later gets its steps too.
    auto* plain = win.hold(new KitSlider(Qt::Horizontal), {360, 40});
    plain->setRange(0, 2000);
    EXPECT_EQ(plain->singleStep(), 20);
    EXPECT_EQ(plain->pageStep(), 200);
}
