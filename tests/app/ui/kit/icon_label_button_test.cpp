#include "ui/kit/icon_label_button.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The icon stands first in reading order and the label right beside it, the
// two centred in the box (or from its leading edge), mirrored right to left;
// a label too wide gets what the icon leaves.
TEST(IconLabelPlacement, TheIconAndTheLabelStandTogetherInEitherDirection)
{
    const QRectF box(10, 0, 200, 40);
    struct Case {
        Qt::LayoutDirection direction;
        bool centred;
        double labelWidth;
        QRectF icon;
        QRectF label;
    } cases[] = {
        {Qt::LeftToRight, true, 100, QRectF(46, 10, 20, 20), QRectF(74, 0, 100, 40)},
        {Qt::RightToLeft, true, 100, QRectF(154, 10, 20, 20), QRectF(46, 0, 100, 40)},
        {Qt::LeftToRight, false, 100, QRectF(10, 10, 20, 20), QRectF(38, 0, 100, 40)},
        {Qt::RightToLeft, false, 100, QRectF(190, 10, 20, 20), QRectF(82, 0, 100, 40)},
        {Qt::RightToLeft, true, 500, QRectF(190, 10, 20, 20), QRectF(10, 0, 172, 40)},
    };
    for (const Case& c : cases) {
        const kit::IconLabelPlace place =
            kit::placeIconBesideLabel(box, QSizeF(20, 20), c.labelWidth, 8, c.direction, c.centred);
        EXPECT_EQ(place.icon, c.icon) << int(c.direction) << c.centred << c.labelWidth;
        EXPECT_EQ(place.label, c.label) << int(c.direction) << c.centred << c.labelWidth;
    }
}

} // namespace
