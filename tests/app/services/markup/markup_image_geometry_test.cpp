/*
 * Checks the geometry of pictures that can be turned: hit testing, corner resizing, rotation by
 * pointer, handle positions and the rect of a newly placed picture. The stored rect is the
 * unturned box and the rotation is applied about its centre, in radians and clockwise on the page.
 * Rect heights are fractions of the page height, so they are multiplied or divided by the aspect
 * to compare them with widths.
 */
#include "services/markup/markup_image_geometry.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace orvel;

namespace {

constexpr double pi = std::numbers::pi;

// A ratio is width divided by height in page widths, which the rects in these tests need not match
// unless the lock is on.
std::shared_ptr<const ImageMarkup> picture(MarkupRect rect, double rotation, bool lock, double ratio = 2)
{
    return std::make_shared<const ImageMarkup>("i", 0, rect, rotation, "a.png", ratio, 1, lock);
}

} // namespace

TEST(PictureGeometry, HitTestFollowsTheTurn)
{
    // 0.4 wide and 0.1 high (page-width units on a square page), turned a
    // quarter: it now stands 0.1 wide and 0.4 high about (0.5, 0.5).
    const auto turned = picture({0.3, 0.45, 0.7, 0.55}, pi / 2, true);
    // The turned box spans 0.45 to 0.55 across and 0.3 to 0.7 down. The point at y = 0.71 misses
    // by 0.01, which the tolerance of 0.02 in the last check covers.
    EXPECT_TRUE(imageHits(*turned, {0.5, 0.68}, 1, 0));
    EXPECT_FALSE(imageHits(*turned, {0.68, 0.5}, 1, 0)); // inside rect, outside the turned box
    EXPECT_FALSE(imageHits(*turned, {0.5, 0.71}, 1, 0));
    EXPECT_TRUE(imageHits(*turned, {0.5, 0.71}, 1, 0.02));
    // On a landscape page (aspect 2) heights are counted in page widths.
    const auto flat = picture({0.3, 0.4, 0.7, 0.6}, 0, true);
    EXPECT_TRUE(imageHits(*flat, {0.5, 0.59}, 2, 0));
    EXPECT_FALSE(imageHits(*flat, {0.5, 0.61}, 2, 0));
}

TEST(PictureGeometry, CornerResizeKeepsTheOppositeCorner)
{
    using H = MarkupHandle;
    const auto flat = picture({0.2, 0.2, 0.6, 0.4}, 0, false);
    const auto grown = resizeImage(*flat, H::bottomRight, {0.8, 0.5}, 1);
    EXPECT_NEAR(grown->rect.left, 0.2, 1e-12);
    EXPECT_NEAR(grown->rect.top, 0.2, 1e-12);
    EXPECT_NEAR(grown->rect.right, 0.8, 1e-12);
    EXPECT_NEAR(grown->rect.bottom, 0.5, 1e-12);
    // Across the opposite corner: the minimum sizes, kept proportional
    // when locked (ratio 2).
    const auto crossed = resizeImage(*flat, H::bottomRight, {0.0, 0.0}, 0.5);
    EXPECT_NEAR(crossed->rect.width(), 0.05, 1e-12);
    // The minimum height is 0.025 page widths. On a page of aspect 0.5 that is 0.0125 of the page
    // height, which is the unit the rect uses.
    EXPECT_NEAR(crossed->rect.height(), 0.025 * 0.5, 1e-12);
    const auto locked = picture({0.2, 0.2, 0.6, 0.4}, 0, true, 2);
    const auto small = resizeImage(*locked, H::topLeft, {0.9, 0.9}, 1);
    EXPECT_NEAR(small->rect.width(), 0.05, 1e-12);
    EXPECT_NEAR(small->rect.height(), 0.025, 1e-12);
    EXPECT_NEAR(small->rect.right, 0.6, 1e-12);
    EXPECT_NEAR(small->rect.bottom, 0.4, 1e-12);
    // Locked: the larger of the two pulls decides, the ratio stays.
    const auto pulled = resizeImage(*locked, H::bottomRight, {0.7, 0.8}, 1);
    EXPECT_NEAR(pulled->rect.width() / pulled->rect.height(), 2, 1e-9);
    EXPECT_NEAR(pulled->rect.width(), 1.2, 1e-9);
    // Pictures have no top handle, so the very same object comes back. This compares pointers, not
    // contents.
    EXPECT_EQ(resizeImage(*locked, H::top, {0.9, 0.9}, 1), locked);
    // A turned picture keeps its anchor corner in place on the page.
    const auto turned = picture({0.3, 0.45, 0.7, 0.55}, pi / 2, false);
    // The anchor is compared through its turned position, here (0.55, 0.3). The rect's own top
    // left may move, because a new size also moves the centre that the picture turns about.
    const QPointF anchor = imageHandlePosition(*turned, H::topLeft, 1);
    const auto resized = resizeImage(*turned, H::bottomRight, {0.3, 0.8}, 1);
    const QPointF after = imageHandlePosition(*resized, H::topLeft, 1);
    EXPECT_NEAR(after.x(), anchor.x(), 1e-9);
    EXPECT_NEAR(after.y(), anchor.y(), 1e-9);
    EXPECT_DOUBLE_EQ(resized->rotation, pi / 2);
}

TEST(PictureGeometry, RotationSnapsToQuarterTurns)
{
    const auto p = picture({0.4, 0.4, 0.6, 0.6}, 0.3, false);
    // Gives the point 0.2 from the picture's centre at an angle counted clockwise from straight
    // up: 0 degrees is (0.5, 0.3) and 90 degrees is (0.7, 0.5).
    auto at = [](double degrees) {
        const double a = degrees * pi / 180;
        return QPointF(0.5 + 0.2 * std::sin(a), 0.5 - 0.2 * std::cos(a));
    };
    // Angles up to 1.9 degrees from a quarter turn snap to it, while 2.5 degrees away they stay as
    // they are. Near the half turn the answer is 180, also when coming from -179, but other
    // negative angles keep their sign.
    const struct {
        double degrees;
        double want;
    } cases[] = {{1.5, 0}, {3, 3}, {-1.9, 0}, {88.5, 90}, {92.5, 92.5}, {180, 180}, {-179, 180}, {-150, -150}};
    for (const auto& c : cases) {
        EXPECT_NEAR(rotationFor(*p, at(c.degrees), 1), c.want * pi / 180, 1e-9) << c.degrees;
    }
    // A pointer exactly on the centre has no direction, so the present rotation is kept.
    EXPECT_DOUBLE_EQ(rotationFor(*p, {0.5, 0.5}, 1), 0.3);
}

TEST(PictureGeometry, HandlePositionsAndNewPictures)
{
    using H = MarkupHandle;
    // 0.4 x 0.2 page widths about (0.5, 0.5) on a page of aspect 0.5.
    const auto p = picture({0.3, 0.45, 0.7, 0.55}, pi / 2, true);
    // The top left corner lies (-0.2, -0.1) page widths from the centre. A quarter turn makes that
    // (0.1, -0.2), and halving the vertical part for the page height gives (0.6, 0.4). The rotate
    // handle ends up to the right, at 0.5 + 0.1 + 0.07 = 0.67.
    const struct {
        H handle;
        QPointF at;
    } cases[] = {{H::topLeft, {0.6, 0.4}},
                 {H::topRight, {0.6, 0.6}},
                 {H::bottomRight, {0.4, 0.6}},
                 {H::bottomLeft, {0.4, 0.4}},
                 {H::rotate, {0.67, 0.5}}};
    for (const auto& c : cases) {
        const QPointF q = imageHandlePosition(*p, c.handle, 0.5);
        EXPECT_NEAR(q.x(), c.at.x(), 1e-9) << toString(c.handle).toStdString();
        EXPECT_NEAR(q.y(), c.at.y(), 1e-9) << toString(c.handle).toStdString();
    }
    // A new picture starts 0.4 wide and centred. With ratio 2 it is 0.2 page widths high, which is
    // 0.2 * 0.75 = 0.15 of the page height.
    const MarkupRect wide = newImageRect(0.75, 2);
    EXPECT_NEAR(wide.width(), 0.4, 1e-12);
    EXPECT_NEAR(wide.height(), 0.15, 1e-12);
    EXPECT_NEAR(wide.centre().y(), 0.5, 1e-12);
    const MarkupRect tall = newImageRect(1, 0.25); // would be 1.6 high
    // Height is capped at 0.8 of the page and the width follows from the ratio: 0.8 * 0.25 = 0.2.
    EXPECT_NEAR(tall.height(), 0.8, 1e-12);
    EXPECT_NEAR(tall.width(), 0.2, 1e-12);
}
