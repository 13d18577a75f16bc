/*
 * Checks two ways of drawing by fractions of a surface: boxes dragged on a canvas into a list the
 * test owns, and ink strokes painted to a file or an image. Both turn fractions into pixels at the
 * size given.
 */
#include "services/image/ink_painting.h"
#include "ui/kit/box_canvas.h"

#include <QTemporaryDir>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace orvel;

TEST(BoxCanvas, DropsTinyBoxesAndTapsRemoveTheTopmost)
{
    QList<CanvasBox> boxes;
    int changes = 0;
    BoxCanvas canvas(&boxes, [&changes] { ++changes; }, nullptr, QColor(0, 0, 0, 80), Qt::black);
    canvas.resize(1000, 500);
    canvas.dragStart({100, 100});
    // Only 5 pixels of 1000 wide, so the box is dropped although it is 100 high.
    canvas.dragUpdate({105, 200});
    canvas.dragEnd();
    EXPECT_TRUE(boxes.isEmpty());
    // Bottom-right to top-left gives the same box as the other way round.
    canvas.dragStart({400, 300});
    canvas.dragUpdate({100, 100});
    canvas.dragEnd();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], CanvasBox::between({0.1, 0.2}, {0.4, 0.6}));
    canvas.dragStart({200, 150});
    canvas.dragUpdate({600, 400});
    canvas.dragEnd();
    ASSERT_EQ(boxes.size(), 2);
    // This point is (0.3, 0.5) in fractions and lies in both boxes; the later one goes and the
    // first stays.
    canvas.tap({300, 250});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_NEAR(boxes[0].x, 0.1, 1e-9);
    canvas.tap({990, 10});
    EXPECT_EQ(boxes.size(), 1);
    // Two boxes added and one removed; the dropped drag and the tap on empty canvas report
    // nothing.
    EXPECT_EQ(changes, 3);
}

TEST(InkStroke, ExportsAtRoundedSizeWithStrokeWidthFromFraction)
{
    QTemporaryDir dir;
    InkStroke stroke;
    stroke.color = 0xFF000000;
    // A fraction of the width: 0.01 of 300 pixels is 3.
    stroke.width = 0.01;
    stroke.points = {{0.1, 0.5}, {0.9, 0.5}};
    const QString file = exportStrokesPng({stroke}, QSizeF(300.4, 150.6), dir.path() + QStringLiteral("/pad.png"));
    const QImage image(file);
    ASSERT_EQ(image.size(), QSize(300, 151));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // A line 3 wide along the middle.
    EXPECT_GT(qAlpha(image.pixel(150, 75)), 200);
    EXPECT_EQ(qAlpha(image.pixel(150, 70)), 0);
    // One point is a dot as wide as the stroke.
    stroke.points = {{0.5, 0.5}};
    QImage dot(300, 150, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        paintStrokes(p, dot.size(), {stroke});
    }
    EXPECT_GT(qAlpha(dot.pixel(150, 75)), 200);
    EXPECT_EQ(qAlpha(dot.pixel(150, 79)), 0);
}
