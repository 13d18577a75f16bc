#pragma once
// Painting of markup objects, one routine for the editor's live page and for
// the PNG overlay of a saved page, so what the user sees is what is saved.
// Every routine paints on a canvas that shows the whole page at `size`
// pixels: rects in page fractions scale by the size, page-width lengths
// (stroke widths, font sizes) by its width.
#include "models/ink_stroke.h"
#include "services/image/ink_painting.h"
#include "services/markup/markup_objects.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QSizeF>

#include <functional>
#include <optional>

class QPainter;

namespace orvel {

// How painting asks for a decoded picture.
class MarkupImageSource {
public:
    virtual ~MarkupImageSource() = default;
    virtual std::optional<QImage> imageFor(const ImageMarkup& markup, QSizeF size) = 0;
};

void paintShape(QPainter& canvas, QSizeF size, const ShapeMarkup& shape);
void paintText(QPainter& canvas, QSizeF size, const TextMarkup& text);
// The painted height is the content's, whatever the rect's height.
void paintTable(QPainter& canvas, QSizeF size, const TableMarkup& table);
void paintLink(QPainter& canvas, QSizeF size, const LinkMarkup& link, bool guides);
void paintImageMarkup(QPainter& canvas, QSizeF size, const ImageMarkup& markup, MarkupImageSource* source);
QPainterPath dashedPath(const QPainterPath& path, double width);
void paintMarkups(QPainter& canvas, QSizeF size, const QList<MarkupObjectPtr>& objects, MarkupImageSource* images,
                  bool guides = false);
// False for unknown objects and invisible links.
bool paintsPixels(const MarkupObject& object);

// The editor's painter of one page. It keeps the page's marks as a layer at
// the last size painted and paints from it again while the objects (which
// never change), the size, the device pixel ratio and the pictures the image
// source gives stay the same; a painter built from its predecessor with more
// objects on top paints only the new ones onto the kept layer. The pixels are
// those paintMarkups paints. Main thread only.
class MarkupPainter {
public:
    MarkupPainter(QList<MarkupObjectPtr> objects, bool guides, MarkupImageSource* images);
    MarkupPainter(QList<MarkupObjectPtr> objects, bool guides, MarkupImageSource* images,
                  const MarkupPainter& previous);
    void paint(QPainter& canvas, QSizeF size) const;

private:
    struct Layer {
        QImage image;
        QSizeF size;
        qreal ratio = 0;
        int painted = 0;      // objects of the list already on the image
        QList<qint64> pictures; // the picture each image object was painted with
    };
    bool layerShowsNow(QSizeF size, qreal ratio) const;

    QList<MarkupObjectPtr> _objects;
    bool _guides;
    MarkupImageSource* _images;
    std::shared_ptr<Layer> _layer;
};

// Paints the objects at size into a transparent PNG written to file; gives
// the file. Pictures are found through resolveImage.
QString exportMarkupPng(const QList<MarkupObjectPtr>& objects, QSizeF size, const QString& file,
                        const std::function<std::optional<QString>(const QString&)>& resolveImage);

} // namespace orvel
