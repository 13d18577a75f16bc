#include "ui/kit/file_thumb.h"

#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace orvel {

namespace {

QImage coverImage(const QString& file, int pixels)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - pixels) / 2, (image.height() - pixels) / 2, pixels, pixels);
}

} // namespace

FileThumb::FileThumb(const QString& file, int size, QWidget* parent) : QWidget(parent), _file(file), _size(size)
{
    setFixedSize(size, size);
    if (fileKindOf(file) == FileKind::image) {
        const int pixels = int(std::lround(size * devicePixelRatioF()));
        _image = coverImage(file, pixels);
        _image.setDevicePixelRatio(devicePixelRatioF());
    }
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
    const bool tag = showsTag();
    const double tagH = tag ? 12 : 0;
    const double top = (_size - icon - tagH) / 2;
    paintKitIcon(p, fileKindIcon(kind), QRectF((_size - icon) / 2, top, icon, icon), roles.body);
    if (tag) {
        MonoStyleOptions o;
        o.size = 9;
        o.weight = 700;
        o.letterSpacing = 0.3;
        kit::drawText(p, QRectF(0, top + icon, _size, tagH), kindTag(_file), monoStyle(this, o), Qt::AlignCenter);
    }
}

} // namespace orvel
