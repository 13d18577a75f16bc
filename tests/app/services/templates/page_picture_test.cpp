// Recorded pages keep their images shared and replay vector work and images
// in the order they were painted, at the painter's transform.
#include "services/templates/page_picture.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvel;

namespace {

QImage played(const PagePicture& picture, double scale = 1)
{
    QImage out(int(100 * scale), int(100 * scale), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.scale(scale, scale);
    picture.play(&painter);
    painter.end();
    return out;
}

} // namespace

TEST(PagePicture, ReplaysImagesBetweenVectorWorkInOrderAndShared)
{
    QImage photo(10, 10, QImage::Format_RGB32);
    photo.fill(Qt::red);
    PagePictureRecorder recorder;
    recorder.painter()->fillRect(QRectF(0, 0, 60, 60), Qt::blue);
    recorder.painter()->translate(10, 10);
    recorder.drawImage(QRectF(0, 0, 40, 40), photo); // at (10, 10) after the translation
    recorder.painter()->fillRect(QRectF(20, 20, 10, 10), Qt::green); // over the photo
    const PagePicture picture = recorder.finish();

    const QImage out = played(picture, 2);
    EXPECT_EQ(out.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(70, 70), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(150, 150), QColor(Qt::white));

    // Joined pictures stack; the photo's pixels were never copied.
    PagePicture joined;
    joined.append(picture);
    PagePictureRecorder top;
    top.painter()->fillRect(QRectF(25, 25, 10, 10), Qt::black);
    joined.append(top.finish());
    const QImage stacked = played(joined);
    EXPECT_EQ(stacked.pixelColor(30, 30), QColor(Qt::black));
    EXPECT_EQ(stacked.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_TRUE(photo.isDetached() == false);
}
