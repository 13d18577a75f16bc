/*
 * Checks which handles a markup object shows, where they sit, what dragging one does to the
 * object, and when the eraser touches ink. Points and rects are fractions of the page, so x and y
 * have different scales unless the page is square. The page aspect, width divided by height, is
 * passed in where a distance must be measured in page widths. Tolerances of 1e-12 only absorb
 * floating-point rounding.
 */
#include "services/markup/markup_handles.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The drag runs from a to b, and for an arrow that order matters: a becomes the start and b the
// end.
std::shared_ptr<const ShapeMarkup> shape(ShapeKind kind, QPointF a, QPointF b)
{
    return ShapeMarkup::drag(a, b, "s", kind, 0, 0xFF000000, 0.004, false);
}

} // namespace

TEST(MarkupHandles, HandlesAndTheirPositions)
{
    using H = MarkupHandle;
    const auto text = std::make_shared<const TextMarkup>("t", 0, MarkupRect{0.1, 0.2, 0.5, 0.4}, "a", MarkupTextStyle());
    const auto table = TableMarkup::blank(2, false, "b", 0, MarkupRect{0.1, 0.2, 0.5, 0.4}, 2);
    // Drawn from right to left on purpose, so that the start is not the left side of the rect.
    const auto line = shape(ShapeKind::arrow, {0.6, 0.2}, {0.2, 0.5});
    const auto box = shape(ShapeKind::rectangle, {0.2, 0.2}, {0.6, 0.4});
    const auto link = std::make_shared<const LinkMarkup>("l", 0, MarkupRect{0.2, 0.2, 0.5, 0.4}, LinkKind::web, "x",
                                                         LinkStyle::none, 0xFF000000);
    const auto picture = std::make_shared<const ImageMarkup>("i", 0, MarkupRect{0.2, 0.2, 0.4, 0.4}, 0, "a.png", 1, 1, true);
    const auto ink = InkMarkup::fromStroke("k", 0, InkStroke{0xFF000000, 0.01, false, {{0.1, 0.1}, {0.2, 0.2}}}, 1);
    const QList<H> box8{H::topLeft, H::top, H::topRight, H::right, H::bottomRight, H::bottom, H::bottomLeft, H::left};
    // Text and tables are resized only sideways, so they offer no corner, top or bottom handles.
    EXPECT_EQ(handlesFor(*text), QList<H>({H::left, H::right}));
    EXPECT_EQ(handlesFor(*table), QList<H>({H::left, H::right}));
    EXPECT_EQ(handlesFor(*line), QList<H>({H::lineStart, H::lineEnd}));
    EXPECT_EQ(handlesFor(*box), box8);
    EXPECT_EQ(handlesFor(*link), box8);
    EXPECT_EQ(handlesFor(*picture), QList<H>({H::topLeft, H::topRight, H::bottomRight, H::bottomLeft, H::rotate}));
    EXPECT_TRUE(handlesFor(*ink).isEmpty());

    const struct {
        H handle;
        QPointF at;
    } positions[] = {{H::topLeft, {0.2, 0.2}},    {H::top, {0.4, 0.2}},     {H::topRight, {0.6, 0.2}},
                     {H::right, {0.6, 0.3}},      {H::bottomRight, {0.6, 0.4}}, {H::bottom, {0.4, 0.4}},
                     {H::bottomLeft, {0.2, 0.4}}, {H::left, {0.2, 0.3}},    {H::lineStart, {0.2, 0.2}},
                     {H::lineEnd, {0.6, 0.4}},    {H::rotate, {0.4, 0.2}}};
    for (const auto& c : positions) {
        // The aspect of 0.75 must not shift these points, as they are plain corners and midpoints
        // of the rect. For a rectangle the rotate handle simply falls on the middle of the top
        // edge, at (0.4, 0.2).
        const QPointF p = handlePosition(*box, c.handle, 0.75);
        EXPECT_NEAR(p.x(), c.at.x(), 1e-12) << toString(c.handle).toStdString();
        EXPECT_NEAR(p.y(), c.at.y(), 1e-12) << toString(c.handle).toStdString();
    }
    // The start keeps x = 0.6 although the rect begins at 0.2, so the position follows the
    // direction of the arrow.
    EXPECT_NEAR(handlePosition(*line, H::lineStart, 1).x(), 0.6, 1e-12);
    EXPECT_NEAR(handlePosition(*line, H::lineEnd, 1).y(), 0.5, 1e-12);
    // A picture's handles come from its own geometry.
    EXPECT_NEAR(handlePosition(*picture, H::rotate, 1).y(), 0.2 - 0.07, 1e-12);
}

TEST(MarkupHandles, DragsStopAtTheirMinimumSizes)
{
    using H = MarkupHandle;
    const MarkupRect area{0.2, 0.2, 0.5, 0.4};
    // A side stops 0.02 short of the opposite one: left dragged to 0.6 ends at 0.5 - 0.02 = 0.48,
    // and bottom dragged to 0.1 ends at 0.22. Beyond the page it stops at the edge, so -0.3
    // becomes 0 and 1.4 becomes 1. A side handle ignores the other coordinate, and rotate leaves
    // the rect as it was.
    const struct {
        H handle;
        QPointF to;
        MarkupRect want;
    } rects[] = {
        {H::left, {0.6, 0.3}, {0.48, 0.2, 0.5, 0.4}},
        {H::topLeft, {-0.3, 0.1}, {0.0, 0.1, 0.5, 0.4}},
        {H::bottom, {0.9, 0.1}, {0.2, 0.2, 0.5, 0.22}},
        {H::right, {1.4, 0.9}, {0.2, 0.2, 1.0, 0.4}},
        {H::rotate, {0.9, 0.9}, area},
    };
    for (const auto& c : rects) {
        const MarkupRect r = dragRectHandle(area, c.handle, c.to);
        EXPECT_NEAR(r.left, c.want.left, 1e-12) << toString(c.handle).toStdString();
        EXPECT_NEAR(r.top, c.want.top, 1e-12) << toString(c.handle).toStdString();
        EXPECT_NEAR(r.right, c.want.right, 1e-12) << toString(c.handle).toStdString();
        EXPECT_NEAR(r.bottom, c.want.bottom, 1e-12) << toString(c.handle).toStdString();
    }

    const auto box = shape(ShapeKind::rectangle, {0.2, 0.2}, {0.6, 0.4});
    // Shapes may become narrower than the 0.02 above: the right side is pulled to 0.1, left of the
    // fixed side at 0.2, and stops at a width of 0.01.
    EXPECT_NEAR(dragHandle(*box, H::right, {0.1, 0.3})->rect.width(), 0.01, 1e-12);

    // Dragging an arrow's start past its end swaps the rect's sides but the
    // arrow still points at the same end.
    const auto arrow = shape(ShapeKind::arrow, {0.2, 0.2}, {0.5, 0.5});
    const auto past = dragHandle(*arrow, H::lineStart, {0.8, 0.7});
    EXPECT_EQ(past->shapeKind, ShapeKind::arrow);
    EXPECT_NEAR(past->endOnPage().x(), 0.5, 1e-12);
    EXPECT_NEAR(past->endOnPage().y(), 0.5, 1e-12);
    EXPECT_NEAR(past->startOnPage().x(), 0.8, 1e-12);
    EXPECT_NEAR(past->rect.left, 0.5, 1e-12);
    EXPECT_NEAR(past->rect.right, 0.8, 1e-12);

    const auto text = std::make_shared<const TextMarkup>("t", 0, MarkupRect{0.2, 0.2, 0.5, 0.3}, "a", MarkupTextStyle());
    // Text keeps a width of at least 0.06 from whichever side it is squeezed.
    EXPECT_NEAR(dragTextHandle(*text, H::right, {0.0, 0.3})->rect.width(), 0.06, 1e-12);
    EXPECT_NEAR(dragTextHandle(*text, H::left, {0.9, 0.3})->rect.width(), 0.06, 1e-12);
    // Text has no top handle, so such a drag must leave the rect unchanged.
    EXPECT_EQ(dragTextHandle(*text, H::top, {0.3, 0.0})->rect, text->rect);
    const auto table = TableMarkup::blank(2, false, "b", 0, MarkupRect{0.2, 0.2, 0.6, 0.4}, 2);
    // The minimum here is 0.15, wider than for text, as the columns share the width.
    EXPECT_NEAR(dragTableHandle(*table, H::left, {0.9, 0.3})->rect.width(), 0.15, 1e-12);
    EXPECT_NEAR(dragTableHandle(*table, H::right, {0.7, 0.3})->rect.right, 0.7, 1e-12);
}

TEST(MarkupHandles, EraserMeasuresInPageWidths)
{
    // A vertical stroke of width 0.01 on a page twice as high as wide.
    const auto ink = InkMarkup::fromStroke("k", 0, InkStroke{0xFF000000, 0.01, false, {{0.5, 0.3}, {0.5, 0.6}}}, 0.5);
    const auto dot = InkMarkup::fromStroke("d", 0, InkStroke{0xFF000000, 0.01, false, {{0.5, 0.5}}}, 0.5);
    const struct {
        QPointF at;
        double radius;
        bool touches;
    } cases[] = {
        {{0.5049, 0.45}, 0, true},  {{0.5051, 0.45}, 0, false}, {{0.5, 0.6024}, 0, true},
        {{0.5, 0.6026}, 0, false},  {{0.52, 0.45}, 0.016, true}, {{0.52, 0.45}, 0.014, false},
    };
    // The eraser's radius adds to the half width. At x = 0.52 the point is 0.02 from the centre
    // line, so a radius of 0.016 reaches it (0.021) and 0.014 does not (0.019).
    for (const auto& c : cases) {
        EXPECT_EQ(eraserTouches(*ink, c.at, c.radius, 0.5), c.touches) << c.at.x() << "," << c.at.y();
    }
    // A single point: a vertical offset of 0.0025 of the page height is
    // 0.005 of its width.
    EXPECT_TRUE(eraserTouches(*dot, {0.5, 0.5024}, 0, 0.5));
    EXPECT_FALSE(eraserTouches(*dot, {0.5, 0.5026}, 0, 0.5));
}
