#include "ui/kit/kit_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

QPainterPath glyph(KitIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case KitIcon::none: break;
    case KitIcon::arrowForward:
        p.moveTo(4, 12); p.lineTo(20, 12); p.moveTo(13, 5); p.lineTo(20, 12); p.lineTo(13, 19);
        break;
    case KitIcon::chevronBack:
        p.moveTo(15, 5); p.lineTo(8, 12); p.lineTo(15, 19);
        break;
    case KitIcon::close:
        p.moveTo(6, 6); p.lineTo(18, 18); p.moveTo(18, 6); p.lineTo(6, 18);
        break;
    case KitIcon::swap:
        p.moveTo(4, 8); p.lineTo(18, 8); p.moveTo(14, 4); p.lineTo(18, 8); p.lineTo(14, 12);
        p.moveTo(20, 16); p.lineTo(6, 16); p.moveTo(10, 12); p.lineTo(6, 16); p.lineTo(10, 20);
        break;
    case KitIcon::dragHandle:
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 2; ++col) {
                p.addEllipse(QPointF(9 + col * 6, 6 + row * 6), 0.8, 0.8);
            }
        }
        break;
    case KitIcon::lock:
        p.addRoundedRect(QRectF(5, 10, 14, 10), 2, 2);
        p.moveTo(8, 10); p.lineTo(8, 7); p.arcTo(QRectF(8, 3, 8, 8), 180, -180); p.lineTo(16, 10);
        break;
    case KitIcon::warning:
        p.moveTo(12, 3); p.lineTo(22, 20); p.lineTo(2, 20); p.closeSubpath();
        p.moveTo(12, 9); p.lineTo(12, 14); p.moveTo(12, 17); p.lineTo(12, 17.2);
        break;
    case KitIcon::checkCircle:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(8, 12.5); p.lineTo(11, 15.5); p.lineTo(16.5, 9);
        break;
    case KitIcon::error:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 7); p.lineTo(12, 13); p.moveTo(12, 16.5); p.lineTo(12, 16.7);
        break;
    case KitIcon::refresh:
        p.arcMoveTo(QRectF(4, 4, 16, 16), 60); p.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.moveTo(16, 3); p.lineTo(16, 6.2); p.lineTo(19, 6.2);
        break;
    case KitIcon::pdf:
    case KitIcon::document:
    case KitIcon::file:
        p.moveTo(6, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 21); p.lineTo(6, 21); p.closeSubpath();
        p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
        if (icon == KitIcon::pdf) {
            p.moveTo(9, 13); p.lineTo(16, 13); p.moveTo(9, 17); p.lineTo(14, 17);
        } else if (icon == KitIcon::document) {
            p.moveTo(9, 12); p.lineTo(16, 12); p.moveTo(9, 15); p.lineTo(16, 15); p.moveTo(9, 18); p.lineTo(13, 18);
        }
        break;
    case KitIcon::image:
        p.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.moveTo(3, 17); p.lineTo(9, 11); p.lineTo(14, 16); p.lineTo(17, 13); p.lineTo(21, 17);
        p.addEllipse(QPointF(15.5, 8.5), 1.5, 1.5);
        break;
    case KitIcon::zip:
        p.moveTo(3, 6); p.lineTo(10, 6); p.lineTo(12, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        p.moveTo(14, 8); p.lineTo(14, 10); p.moveTo(14, 12); p.lineTo(14, 14); p.moveTo(14, 16); p.lineTo(14, 18);
        break;
    case KitIcon::star:
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double r = i % 2 == 0 ? 9.5 : 4;
            const QPointF pt(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            i == 0 ? p.moveTo(pt) : p.lineTo(pt);
        }
        p.closeSubpath();
        break;
    case KitIcon::cloud:
        p.moveTo(7, 18); p.arcTo(QRectF(2, 10, 9, 8), 270, -180); p.arcTo(QRectF(6, 5, 11, 10), 160, -140);
        p.arcTo(QRectF(14, 9, 8, 9), 90, -180); p.closeSubpath();
        break;
    case KitIcon::add:
        p.moveTo(12, 5); p.lineTo(12, 19); p.moveTo(5, 12); p.lineTo(19, 12);
        break;
    case KitIcon::tool:
        p.addRoundedRect(QRectF(4, 4, 7, 7), 1.5, 1.5); p.addRoundedRect(QRectF(13, 4, 7, 7), 1.5, 1.5);
        p.addRoundedRect(QRectF(4, 13, 7, 7), 1.5, 1.5); p.addRoundedRect(QRectF(13, 13, 7, 7), 1.5, 1.5);
        break;
    case KitIcon::upload:
        p.moveTo(12, 16); p.lineTo(12, 4); p.moveTo(7, 9); p.lineTo(12, 4); p.lineTo(17, 9);
        p.moveTo(4, 15); p.lineTo(4, 20); p.lineTo(20, 20); p.lineTo(20, 15);
        break;
    case KitIcon::search:
        p.addEllipse(QRectF(4, 4, 12, 12)); p.moveTo(14.5, 14.5); p.lineTo(20, 20);
        break;
    case KitIcon::keyReturn:
        p.moveTo(19, 5); p.lineTo(19, 14); p.lineTo(5, 14); p.moveTo(9, 10); p.lineTo(5, 14); p.lineTo(9, 18);
        break;
    case KitIcon::eye:
        p.moveTo(2, 12); p.cubicTo(5.5, 5.5, 18.5, 5.5, 22, 12); p.cubicTo(18.5, 18.5, 5.5, 18.5, 2, 12);
        p.closeSubpath();
        p.addEllipse(QPointF(12, 12), 3, 3);
        break;
    case KitIcon::folder:
        p.moveTo(3, 6); p.lineTo(10, 6); p.lineTo(12, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        p.moveTo(3, 11); p.lineTo(21, 11);
        break;
    // clang-format off
    case KitIcon::folderFilled:
        p.moveTo(3, 6); p.lineTo(10, 6); p.lineTo(12, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        break;
    case KitIcon::folderOpen:
        p.moveTo(3, 19); p.lineTo(3, 6); p.lineTo(9, 6); p.lineTo(11, 8); p.lineTo(19, 8); p.lineTo(19, 11);
        p.moveTo(3, 19); p.lineTo(6.5, 11); p.lineTo(22, 11); p.lineTo(18.5, 19); p.closeSubpath();
        break;
    case KitIcon::newFolder:
        p.moveTo(3, 6); p.lineTo(10, 6); p.lineTo(12, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        p.moveTo(12, 10.5); p.lineTo(12, 16.5); p.moveTo(9, 13.5); p.lineTo(15, 13.5);
        break;
    case KitIcon::apps:
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                p.addRect(QRectF(4.5 + 6 * i, 4.5 + 6 * j, 3, 3));
            }
        }
        break;
    case KitIcon::arrowDropDown:
        p.moveTo(7, 10); p.lineTo(17, 10); p.lineTo(12, 15); p.closeSubpath();
        break;
    // clang-format on
    case KitIcon::device:
        p.addRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        p.moveTo(11, 18.5); p.lineTo(13, 18.5);
        break;
    case KitIcon::pen:
        p.moveTo(4, 20); p.lineTo(5, 15.5); p.lineTo(15.5, 5); p.lineTo(19, 8.5); p.lineTo(8.5, 19);
        p.closeSubpath();
        p.moveTo(13, 7.5); p.lineTo(16.5, 11);
        break;
    case KitIcon::info:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 11); p.lineTo(12, 16.5);
        p.moveTo(12, 7.6); p.lineTo(12, 7.8);
        break;
    case KitIcon::more:
        for (const double y : {5.5, 12.0, 18.5}) {
            p.addEllipse(QPointF(12, y), 1.2, 1.2);
        }
        break;
    case KitIcon::brokenImage:
        // A picture frame torn across the middle.
        p.moveTo(4, 11); p.lineTo(4, 4); p.lineTo(20, 4); p.lineTo(20, 10); p.lineTo(16, 13); p.lineTo(12, 10);
        p.lineTo(8, 13); p.closeSubpath();
        p.moveTo(4, 15.5); p.lineTo(8, 17.5); p.lineTo(12, 14.5); p.lineTo(16, 17.5); p.lineTo(20, 14.5);
        p.lineTo(20, 20); p.lineTo(4, 20); p.closeSubpath();
        p.addEllipse(QPointF(9, 8), 1.4, 1.4);
        break;
    case KitIcon::share:
        p.addEllipse(QPointF(18, 5.5), 2.5, 2.5); p.addEllipse(QPointF(6, 12), 2.5, 2.5);
        p.addEllipse(QPointF(18, 18.5), 2.5, 2.5);
        p.moveTo(8.2, 10.8); p.lineTo(15.8, 6.7); p.moveTo(8.2, 13.2); p.lineTo(15.8, 17.3);
        break;
    case KitIcon::print:
        p.moveTo(7, 8); p.lineTo(7, 3); p.lineTo(17, 3); p.lineTo(17, 8);
        p.addRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        p.addRect(QRectF(7, 14, 10, 7));
        break;
    case KitIcon::openInNew:
        p.moveTo(11, 4); p.lineTo(4, 4); p.lineTo(4, 20); p.lineTo(20, 20); p.lineTo(20, 13);
        p.moveTo(14, 4); p.lineTo(20, 4); p.lineTo(20, 10); p.moveTo(20, 4); p.lineTo(11, 13);
        break;
    case KitIcon::copy:
        p.addRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.moveTo(16, 8); p.lineTo(16, 3); p.lineTo(4, 3); p.lineTo(4, 16); p.lineTo(8, 16);
        break;
    case KitIcon::zoomIn:
    case KitIcon::zoomOut:
        p.addEllipse(QRectF(3.5, 3.5, 13, 13)); p.moveTo(14.5, 14.5); p.lineTo(20.5, 20.5);
        p.moveTo(7, 10); p.lineTo(13, 10);
        if (icon == KitIcon::zoomIn) {
            p.moveTo(10, 7); p.lineTo(10, 13);
        }
        break;
    case KitIcon::slideshow:
        p.addRoundedRect(QRectF(3, 4, 18, 13), 2, 2);
        p.moveTo(10, 8); p.lineTo(15, 10.5); p.lineTo(10, 13); p.closeSubpath();
        p.moveTo(12, 17); p.lineTo(12, 20); p.moveTo(8, 21); p.lineTo(16, 21);
        break;
    case KitIcon::history:
        p.moveTo(5, 3); p.lineTo(13, 3); p.lineTo(18, 8); p.lineTo(18, 10);
        p.moveTo(10, 21); p.lineTo(5, 21); p.lineTo(5, 3);
        p.moveTo(13, 3); p.lineTo(13, 8); p.lineTo(18, 8);
        p.addEllipse(QPointF(16, 16), 5, 5); p.moveTo(16, 13.5); p.lineTo(16, 16); p.lineTo(18, 17.5);
        break;
    case KitIcon::notes:
        p.addRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        p.moveTo(8, 8); p.lineTo(16, 8); p.moveTo(8, 12); p.lineTo(16, 12); p.moveTo(8, 16); p.lineTo(12, 16);
        break;
    case KitIcon::chevronForward:
        p.moveTo(9, 5); p.lineTo(16, 12); p.lineTo(9, 19);
        break;
    case KitIcon::bookmark:
    case KitIcon::bookmarkAdd:
        p.moveTo(6, 3); p.lineTo(18, 3); p.lineTo(18, 21); p.lineTo(12, 16.5); p.lineTo(6, 21); p.closeSubpath();
        if (icon == KitIcon::bookmarkAdd) {
            p.moveTo(12, 6.5); p.lineTo(12, 12.5); p.moveTo(9, 9.5); p.lineTo(15, 9.5);
        }
        break;
    case KitIcon::trash:
        p.moveTo(4, 6); p.lineTo(20, 6); p.moveTo(9, 6); p.lineTo(9, 3.5); p.lineTo(15, 3.5); p.lineTo(15, 6);
        p.moveTo(6, 6); p.lineTo(7, 20.5); p.lineTo(17, 20.5); p.lineTo(18, 6);
        p.moveTo(10, 10); p.lineTo(10, 17); p.moveTo(14, 10); p.lineTo(14, 17);
        break;
    case KitIcon::removeCircle:
        p.addEllipse(QRectF(3, 3, 18, 18)); p.moveTo(8, 12); p.lineTo(16, 12);
        break;
    case KitIcon::tag:
        p.moveTo(3.5, 3.5); p.lineTo(11.5, 3.5); p.lineTo(20.5, 12.5); p.lineTo(12.5, 20.5); p.lineTo(3.5, 11.5);
        p.closeSubpath(); p.addEllipse(QRectF(7, 7, 3, 3));
        break;
    case KitIcon::check:
        p.moveTo(5, 12.5); p.lineTo(10, 17.5); p.lineTo(19, 7);
        break;
    case KitIcon::undo:
        p.moveTo(9, 5); p.lineTo(4.5, 9.5); p.lineTo(9, 14);
        p.moveTo(4.5, 9.5); p.lineTo(14, 9.5); p.cubicTo(22, 9.5, 22, 19, 14, 19); p.lineTo(9, 19);
        break;
    case KitIcon::redo:
        p.moveTo(15, 5); p.lineTo(19.5, 9.5); p.lineTo(15, 14);
        p.moveTo(19.5, 9.5); p.lineTo(10, 9.5); p.cubicTo(2, 9.5, 2, 19, 10, 19); p.lineTo(15, 19);
        break;
    case KitIcon::edit:
        p.moveTo(4, 20); p.lineTo(4.8, 16); p.lineTo(15.5, 5.3); p.lineTo(18.7, 8.5); p.lineTo(8, 19.2);
        p.closeSubpath(); p.moveTo(13.5, 7.3); p.lineTo(16.7, 10.5);
        break;
    case KitIcon::download:
        p.moveTo(12, 4); p.lineTo(12, 16); p.moveTo(7, 11); p.lineTo(12, 16); p.lineTo(17, 11);
        p.moveTo(4, 15); p.lineTo(4, 20); p.lineTo(20, 20); p.lineTo(20, 15);
        break;
    case KitIcon::downloadDone:
        p.moveTo(6, 10); p.lineTo(10.5, 14.5); p.lineTo(18, 5);
        p.moveTo(5, 19.5); p.lineTo(19, 19.5);
        break;
    case KitIcon::doneAll:
        p.moveTo(2, 12.5); p.lineTo(7, 17.5); p.lineTo(16, 7);
        p.moveTo(11.5, 16); p.lineTo(13, 17.5); p.lineTo(22, 7);
        break;
    case KitIcon::forum:
        p.moveTo(3, 4); p.lineTo(15, 4); p.lineTo(15, 12); p.lineTo(8, 12); p.lineTo(4.5, 15); p.lineTo(4.5, 12);
        p.lineTo(3, 12); p.closeSubpath();
        p.moveTo(17.5, 8); p.lineTo(21, 8); p.lineTo(21, 16); p.lineTo(19.5, 16); p.lineTo(19.5, 19); p.lineTo(16, 16);
        p.lineTo(9, 16); p.lineTo(9, 14.5);
        break;
    }
    return p;
}

bool mirrors(KitIcon icon)
{
    return icon == KitIcon::arrowForward || icon == KitIcon::chevronBack || icon == KitIcon::chevronForward ||
           icon == KitIcon::keyReturn;
}

} // namespace

void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& rect, const QColor& color, bool rightToLeft)
{
    if (icon == KitIcon::none || rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter.translate(rect.center());
    painter.scale(rightToLeft && mirrors(icon) ? -scale : scale, scale);
    painter.translate(-12, -12);
    QPen pen(color, icon == KitIcon::dragHandle ? 2.6 : 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCosmetic(false);
    painter.setPen(pen);
    const bool filled = icon == KitIcon::star || icon == KitIcon::dragHandle || icon == KitIcon::more
        || icon == KitIcon::folderFilled || icon == KitIcon::apps || icon == KitIcon::arrowDropDown;
    painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    painter.drawPath(glyph(icon));
    painter.restore();
}

KitIcon fileKindIcon(FileKind kind)
{
    switch (kind) {
    case FileKind::pdf: return KitIcon::pdf;
    case FileKind::image: return KitIcon::image;
    case FileKind::office: return KitIcon::document;
    case FileKind::archive: return KitIcon::zip;
    case FileKind::other: break;
    }
    return KitIcon::file;
}

} // namespace orvel
