#include "ui/kit/labeled_slider.h"
#include "ui/theme/qt_theme.h"

#include "kit_fixture.h"

#include <QSlider>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The groove's colour near its two ends, at the slider's middle line.
std::pair<QColor, QColor> grooveEnds(QSlider* slider)
{
    const QImage image = slider->grab().toImage();
    const int y = image.height() / 2;
    return {image.pixelColor(image.width() * 5 / 100, y), image.pixelColor(image.width() * 95 / 100, y)};
}

} // namespace

TEST(LabeledSliderTest, TheFillStartsAtTheMinimumsEndInBothDirections)
{
    orvel::testing::KitWindow win(OrvelApp::desktopLight());
    win.window->setStyleSheet(qtStyleSheet(OrvelApp::desktopLight()));
    auto* slider = win.hold(new LabeledSlider(QStringLiteral("Quality"), 20, 0, 100, 100, [](double) {}), {360, 80});
    const auto [ltrStart, ltrEnd] = grooveEnds(slider->slider());
    ASSERT_NE(ltrStart, ltrEnd);

    // A switch of direction on a slider already shown moves the fill too.
    win.window->setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    const auto [rtlLeft, rtlRight] = grooveEnds(slider->slider());
    EXPECT_EQ(rtlRight, ltrStart);
    EXPECT_EQ(rtlLeft, ltrEnd);
}
