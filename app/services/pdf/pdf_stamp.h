#pragma once
// One image to draw on a page, placed in fractions of the displayed page.
#include "services/pdf/page_geometry.h"

#include <QMap>
#include <QString>

namespace orvel {

struct PdfStamp {
    int page = 0; // 0-based
    QString image; // a PNG file
    PageRect box; // fractions of the displayed page
    double opacity = 1;
};

// Turned copies of one image for one operation: turn in degrees to file.
using TurnedImages = QMap<int, QString>;

} // namespace orvel
