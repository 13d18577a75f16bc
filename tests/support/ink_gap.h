#pragma once
// How the ink of a picture spreads across a band of its rows: for tests that
// check that a label stands beside its icon, not at the far edge from it.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace orvel::testing {

struct InkSpread {
    int first = -1; // the first inked column, -1 when none is
    int last = -1; // the last inked column
    int widestGap = 0; // the widest run of blank columns between them
};

// A column is inked where a pixel of band differs from the band's most common
// colour (its background) by more than a faint edge of anti-aliasing.
inline InkSpread inkSpread(const QImage& picture, const QRect& band)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect area = band.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const auto differs = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
            + std::abs(qBlue(pixel) - qBlue(background))
            > 90;
    };
    InkSpread spread;
    int blank = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool inked = false;
        for (int y = area.top(); y <= area.bottom() && !inked; ++y) {
            inked = differs(image.pixel(x, y));
        }
        if (!inked) {
            ++blank;
            continue;
        }
        if (spread.first < 0) {
            spread.first = x;
        } else if (blank > spread.widestGap) {
            spread.widestGap = blank;
        }
        spread.last = x;
        blank = 0;
    }
    return spread;
}

} // namespace orvel::testing
