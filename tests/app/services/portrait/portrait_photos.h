#pragma once
// The test portraits of tests/data/portrait (public-domain photos, see
// SOURCES.md there) and the cases made from them: two faces side by side,
// turned through EXIF, tiny, very dark, and a person on a plain wall.
#include "app/services/image/image_test_support.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace orvel::testing {

inline QString portraitData(const QString& name)
{
    return QStringLiteral(ORVEL_SOURCE_DIR "/tests/data/portrait/") + name;
}

inline QImage astronaut()
{
    return QImage(portraitData(QStringLiteral("astronaut.jpg"))).convertToFormat(QImage::Format_RGB32);
}

// Two people side by side: the astronaut and her mirror image.
inline QImage twoPeople()
{
    const QImage one = astronaut();
    QImage both(one.width() * 2, one.height(), QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, one);
    painter.drawImage(one.width(), 0, one.mirrored(true, false));
    return both;
}

// Every channel multiplied by factor.
inline QImage darkened(const QImage& image, double factor)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            line[x] = qRgb(int(qRed(line[x]) * factor), int(qGreen(line[x]) * factor), int(qBlue(line[x]) * factor));
        }
    }
    return out;
}

// The astronaut's head and shoulders on a plain light grey wall: her head
// as an ellipse and her upper body as a widening block, the rest wall.
inline QImage plainWallPortrait()
{
    const QImage photo = astronaut();
    QImage out(photo.size(), QImage::Format_RGB32);
    out.fill(QColor(214, 216, 220));
    QPainterPath person;
    person.addEllipse(QRectF(148, 14, 156, 176));
    QPolygonF body;
    body << QPointF(195, 175) << QPointF(255, 175) << QPointF(305, 200) << QPointF(360, 300) << QPointF(365, 512)
         << QPointF(20, 512) << QPointF(30, 300) << QPointF(115, 200);
    person.addPolygon(body);
    person.setFillRule(Qt::WindingFill);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(person);
    painter.drawImage(0, 0, photo);
    return out;
}

} // namespace orvel::testing
