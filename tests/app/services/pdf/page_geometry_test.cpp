/*
 * Checks the conversions between rectangles on a page preview and rectangles in PDF points.
 * Preview rectangles are fractions measured from the top left of the page as shown, while PDF
 * rectangles are measured from the bottom left of the unturned page box. The cases cover each
 * quarter turn, odd angles, clamping and the choice of the visible box.
 */
#include "services/pdf/page_geometry.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

void expectNear(const PageRect& actual, const PageRect& wanted)
{
    EXPECT_NEAR(actual.x, wanted.x, 1e-9);
    EXPECT_NEAR(actual.y, wanted.y, 1e-9);
    EXPECT_NEAR(actual.width, wanted.width, 1e-9);
    EXPECT_NEAR(actual.height, wanted.height, 1e-9);
}

TEST(PageGeometry, DisplayAspectFollowsTheTurn)
{
    EXPECT_DOUBLE_EQ(displayAspect(0, 800, 600), 0.75);
    EXPECT_DOUBLE_EQ(displayAspect(90, 800, 600), 800.0 / 600);
    EXPECT_DOUBLE_EQ(displayAspect(-90, 800, 600), 800.0 / 600);
    // An angle between quarter turns counts as 90 here, and 450 below is a full turn plus 90.
    EXPECT_DOUBLE_EQ(displayAspect(135, 800, 600), 800.0 / 600);
    EXPECT_DOUBLE_EQ(displayAspect(180, 800, 600), 0.75);
    EXPECT_DOUBLE_EQ(displayAspect(450, 800, 600), 800.0 / 600);
}

TEST(PageGeometry, PreviewToPdfAndBackForEveryTurn)
{
    const PageRect box{10, 20, 600, 800};
    const PageRect rect{0.1, 0.2, 0.3, 0.15};
    // Unturned, the bottom edge is 1 - 0.2 - 0.15 = 0.65 of the height, so y is 20 + 0.65 * 800 =
    // 540. At 90 degrees the axes swap: x comes from the preview's y, 10 + 0.2 * 600 = 130, and
    // the width from its height, 0.15 * 600 = 90. An angle of 135 maps like 0 here, unlike in
    // displayAspect.
    const struct {
        int rotation;
        PageRect pdf;
    } cases[] = {
        {0, {10 + 60, 20 + 0.65 * 800, 180, 120}},
        {90, {10 + 120, 20 + 80, 90, 240}},
        {180, {10 + 0.6 * 600, 20 + 160, 180, 120}},
        {270, {10 + 0.65 * 600, 20 + 0.6 * 800, 90, 240}},
        {-90, {10 + 0.65 * 600, 20 + 0.6 * 800, 90, 240}},
        {135, {10 + 60, 20 + 0.65 * 800, 180, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        const PageRect pdf = previewRectToPdf(box, rect, c.rotation);
        expectNear(pdf, c.pdf);
        expectNear(pdfRectToPreview(box, pdf, c.rotation), rect);
    }
    // The worked example: a quarter-high strip on a page turned by 90 degrees.
    const PageRect strip = previewRectToPdf({0, 0, 600, 800}, {0, 0, 0.5, 0.25}, 90);
    // The width is 0.25 * 600 = 150 and the height 0.5 * 800 = 400.
    expectNear(strip, {0, 0, 150, 400});
    expectNear(pdfRectToPreview({0, 0, 600, 800}, strip, 90), {0, 0, 0.5, 0.25});
}

TEST(PageGeometry, ClampAndVisibleBox)
{
    // The size is capped at the whole page first, then the rectangle is moved inside: x becomes 1
    // - 0.3 = 0.7. It is shifted, not cut, so the next case keeps its width of 0.4.
    expectNear(clampToPage({0.9, 0.9, 0.3, 1.5}), {0.7, 0, 0.3, 1});
    expectNear(clampToPage({-0.2, 0.5, 0.4, 0.2}), {0, 0.5, 0.4, 0.2});
    const PageRect media{0, 0, 600, 800};
    EXPECT_EQ(visibleBox(media, std::nullopt), media);
    EXPECT_EQ(visibleBox(media, PageRect{10, 10, 0.5, 500}), media); // less than a point wide
    EXPECT_EQ(visibleBox(media, PageRect{700, 0, 100, 100}), media); // misses the page
    // The overlap with the page is kept: 50 to 600 across gives 550, and 0 to 690 upwards gives
    // 690.
    EXPECT_EQ(visibleBox(media, PageRect{50, -10, 600, 700}), (PageRect{50, 0, 550, 690}));
}

} // namespace
} // namespace orvel
