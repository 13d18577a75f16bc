/*
 * The constructor starts the work the file's kind calls for: a PDF asks the shared cache for its
 * page, an image is decoded on a pool thread, and other kinds load nothing. Both paths end in
 * _image on the main thread, followed by a repaint and previewShown. Painting then depends only on
 * the kind, on whether _image is set, and on whether a decode failed.
 */
#include "screens/home/page_thumb.h"

#include "scope/home_preview_cache.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/thumbnail_reader.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

#include <cmath>

namespace orvel {

namespace {

QImage decodeAtHeight(QString path, int height)
{
    // Any width: the height alone bounds the sheet's picture.
    return readThumbnail(std::move(path), QSize(QWIDGETSIZE_MAX, height), Qt::KeepAspectRatio);
}

KitIcon kindMark(const QString& path)
{
    const FileKind kind = fileKindOf(path);
    if (kind == FileKind::office) {
        return KitIcon::document;
    }
    if (kind == FileKind::pdf) {
        return KitIcon::pdf;
    }
    return kind == FileKind::archive ? KitIcon::zip : KitIcon::file;
}

} // namespace

PageThumb::PageThumb(LibraryFile file, HomePreviewCache* previews, PdfService* pdf, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
    , _kind(fileKindOf(_file.file))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (_kind == FileKind::pdf) {
        const int px = pixels();
        _key = HomePreviewCache::keyOf(_file.file, _file.modified, px);
        // The cache signals for every key it renders, so each thumb filters for its own. The
        // connection is made before the request so that no completion can slip in between.
        connect(previews, &HomePreviewCache::ready, this, [this](const QString& key) {
            if (key == _key) {
                takePdf();
            }
        });
        _preview = previews->request(pdf, _file.file, _file.modified, px);
        // A page the cache already holds is taken at once. In that case previewShown fires inside
        // the constructor, before a caller can connect to it, and showsPreview() tells instead.
        takePdf();
    } else if (_kind == FileKind::image) {
        // As a child of the thumb, the watcher dies with it, so a decode that ends later finds no
        // receiver. The decode itself gets only copies of the path and height and never touches
        // the widget.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
            _image = watcher->result();
            _broken = _image.isNull();
            watcher->deleteLater();
            update();
            if (!_image.isNull()) {
                emit previewShown();
            }
        });
        watcher->setFuture(QtConcurrent::run(decodeAtHeight, _file.file, pixels()));
    }
}

int PageThumb::pixels() const
{
    // At a pixel ratio of 1.5 this gives 270.
    return int(std::lround(devicePixelRatioF() * 180));
}

void PageThumb::takePdf()
{
    if (!_preview || !_preview->ready || !_preview->png) {
        return;
    }
    QImage image;
    // Bytes that do not decode leave _image as it was, so the sheet keeps its kind's mark.
    if (image.loadFromData(*_preview->png, "PNG")) {
        _image = image;
        update();
        emit previewShown();
    }
}

void PageThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    if (_kind == FileKind::image && !_image.isNull()) {
        // A 400 by 200 image in an area of 100 by 130 becomes 100 by 50, centred with 40 free
        // above and below.
        QSizeF fitted = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.drawImage(target, _image);
        return;
    }
    // A PDF's sheet takes its first page's shape, so a landscape page fits
    // whole; the others, and a page not rendered yet, are portrait sheets.
    const bool shaped = _kind == FileKind::pdf && !_image.isNull();
    const QSizeF shape = shaped ? QSizeF(_image.size()) : QSizeF(10, 13);
    const QSizeF sheet = shape.scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF page(area.center() - QPointF(sheet.width() / 2, sheet.height() / 2), sheet);
    // A soft shadow: a few widening translucent rings, offset down by 2.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // The filled rings overlap, so their faint alpha adds up towards the sheet and fades
        // outwards over 4 pixels.
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(page.translated(0, 2).adjusted(-i, -i, i, i), 2 + i, 2 + i);
    }
    p.setBrush(Qt::white);
    p.drawRect(page);
    if (_kind == FileKind::pdf && !_image.isNull()) {
        p.drawImage(page, _image);
        return;
    }
    // While an image is still decoding, the sheet stays blank; the broken mark waits until the
    // decode has ended without a picture.
    if (_kind == FileKind::image && !_broken) {
        return;
    }
    const QRectF mark(page.center() - QPointF(14, 14), QSizeF(28, 28));
    paintKitIcon(p, _broken ? KitIcon::brokenImage : kindMark(_file.file), mark, QColor(0x9E9E9E));
}

} // namespace orvel
