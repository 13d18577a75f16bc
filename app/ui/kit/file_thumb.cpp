/*
 * Shows a square picture or badge for one file. The constructor starts a decode in the thread pool
 * for image files; its result comes back through a watcher to the widget's own thread, which
 * stores it, repaints and then emits decodeFinished. Painting picks between picture and badge by
 * whether _image is null, so the same path serves files that are not images, a decode still
 * running and a failed one.
 */
#include "ui/kit/file_thumb.h"

#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/thumbnail_reader.h"
#include "ui/theme/style_builders.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent>

#include <cmath>

namespace orvel {

namespace {

// Runs in the thread pool.
QImage coverImage(QString file, int pixels)
{
    QImage image = readThumbnail(std::move(file), QSize(pixels, pixels), Qt::KeepAspectRatioByExpanding);
    if (image.isNull()) {
        return {};
    }
    // The picture is brought to cover the square exactly, then its middle is cut out: a 400 by 300
    // picture for 96 pixels becomes 128 by 96, and 16 columns go from either side.
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - pixels) / 2, (image.height() - pixels) / 2, pixels, pixels);
}

} // namespace

FileThumb::FileThumb(const QString& file, int size, QWidget* parent) : QWidget(parent), _file(file), _size(size)
{
    setFixedSize(size, size);
    if (fileKindOf(file) != FileKind::image) {
        return;
    }
    // The badge stands in until the pool has decoded the picture: a large one
    // would stall the window.
    _decoding = true;
    const double ratio = devicePixelRatioF();
    // As a child of the widget the watcher dies with it, so a decode that ends later finds no one
    // to call. The job works on its own copy of the path and never touches the widget.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, ratio] {
        _image = watcher->result();
        _image.setDevicePixelRatio(ratio);
        _decoding = false;
        _broken = _image.isNull();
        watcher->deleteLater();
        update();
        emit decodeFinished();
    });
    // Set after the connection, so that a quick decode cannot finish unheard. A size of 48 at a
    // ratio of 1.5 decodes 72 pixels.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), coverImage, file, int(std::lround(size * ratio))));
}

QString FileThumb::kindTag(const QString& file)
{
    switch (fileKindOf(file)) {
    case FileKind::pdf: return QStringLiteral("PDF");
    case FileKind::image: return QStringLiteral("IMG");
    // An office file says which it is: a workbook is no "DOC".
    case FileKind::office: return fileExtensionOf(file).mid(1).toUpper();
    case FileKind::archive: return QStringLiteral("ZIP");
    case FileKind::other: break;
    }
    return QStringLiteral("FILE");
}

void FileThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = kit::radius(this, 10);
    const QRectF box(0, 0, _size, _size);
    if (!_image.isNull()) {
        p.setClipPath(kit::roundedRect(box, r));
        p.drawImage(box, _image);
        return;
    }
    const kit::Roles roles = kit::roles(this);
    kit::paintBox(p, box, r, roles.canvas, {}, 0);
    const FileKind kind = fileKindOf(_file);
    const double icon = _size * 0.42;
    // Icon and tag are centred as one block: at size 48 the icon is 20.16 high and the tag 12, so
    // the block starts at 7.92.
    const bool tag = showsTag();
    const double tagH = tag ? 12 : 0;
    const double top = (_size - icon - tagH) / 2;
    paintKitIcon(p, _broken ? KitIcon::brokenImage : fileKindIcon(kind), QRectF((_size - icon) / 2, top, icon, icon),
                 roles.body);
    if (tag) {
        MonoStyleOptions o;
        o.size = 9;
        o.weight = 700;
        o.letterSpacing = 0.3;
        kit::drawText(p, QRectF(0, top + icon, _size, tagH), kindTag(_file), monoStyle(this, o), Qt::AlignCenter);
    }
}

} // namespace orvel
