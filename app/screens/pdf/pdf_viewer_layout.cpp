/*
 * Computes the viewer's column width, render width, page positions and current page from plain
 * numbers.
 */
#include "screens/pdf/pdf_viewer_layout.h"

#include <algorithm>
#include <cmath>

namespace orvel {

double PdfViewerLayout::columnWidth(double room)
{
    // Room 500 gives 468, room 1000 gives 760, and room 20 gives 1, which keeps the width
    // positive.
    return std::max(1.0, std::min(room - sideRoom, maxColumn));
}

int PdfViewerLayout::renderWidth(double column, double devicePixelRatio)
{
    const double pixels = std::clamp(devicePixelRatio * column, double(minRender), double(maxRender));
    return int(std::lround(pixels));
}

QList<double> PdfViewerLayout::pageTops(double column, const QList<double>& aspects)
{
    QList<double> tops;
    tops.reserve(aspects.size());
    double top = topPadding;
    for (const double aspect : aspects) {
        // Column 600 and aspect 0.75 make a page 800 high, so the tops run 16, 828.
        tops << top;
        top += column / aspect + gap;
    }
    return tops;
}

double PdfViewerLayout::contentHeight(double column, const QList<double>& aspects, double bottomInset)
{
    double height = topPadding;
    for (const double aspect : aspects) {
        height += column / aspect + gap;
    }
    return height + bottomPadding + bottomInset;
}

int PdfViewerLayout::currentPage(const QList<double>& tops, double offset)
{
    int page = 0;
    for (int i = 1; i < tops.size(); ++i) {
        // Relies on ascending tops: with 16 and 828, offset 707 stays on page 0 and 708 gives page
        // 1.
        if (tops[i] > offset + pageSlack) {
            break;
        }
        page = i;
    }
    return page;
}

} // namespace orvel
