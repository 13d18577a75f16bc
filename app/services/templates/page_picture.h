#pragma once
// PagePicture is a recorded page: vector painting kept as QPicture segments
// and images kept as implicitly shared QImages between them, replayed in the
// order they were painted. A QPicture stores every image it is handed as a
// PNG and decodes it again on every replay; here an image is only referenced,
// so laying a page out, joining layers and painting it on screen never
// re-encode a photo. Joining two pictures shares their segments.
//
// PagePictureRecorder paints into one: its painter records vector work, and
// drawImage adds an image layer at the painter's current transform. Call
// drawImage outside any save()/restore() pair of the painter (the segment
// ends there; transform, render hints, pen, brush, font and opacity carry
// over, the save stack does not). Main thread only.
#include <QImage>
#include <QList>
#include <QPicture>
#include <QRectF>
#include <QTransform>

#include <memory>

class QPainter;

namespace orvel {

class PagePicture {
public:
    bool isNull() const { return _layers.isEmpty(); }
    // Replays every layer on painter, on top of its current transform.
    void play(QPainter* painter) const;
    // Adds other's layers on top; they are shared, not copied.
    void append(const PagePicture& other);
    void appendVector(const QPicture& picture);
    void appendImage(const QImage& image, const QRectF& target, const QTransform& transform);

private:
    struct Layer {
        QPicture vector;
        QImage image;
        QRectF target;
        QTransform transform;
        bool isImage = false;
    };
    QList<Layer> _layers;
};

class PagePictureRecorder {
public:
    PagePictureRecorder();
    ~PagePictureRecorder();
    PagePictureRecorder(const PagePictureRecorder&) = delete;
    PagePictureRecorder& operator=(const PagePictureRecorder&) = delete;

    QPainter* painter() const { return _painter.get(); }
    void drawImage(const QRectF& target, const QImage& image);
    // Ends the recording and hands the picture over.
    PagePicture finish();

private:
    void startSegment();
    void endSegment();

    PagePicture _picture;
    std::unique_ptr<QPicture> _segment;
    std::unique_ptr<QPainter> _painter;
};

} // namespace orvel
