#pragma once
// The viewer's page column arithmetic: the column width for the room the
// list has, the pixel width pages are rendered at, the tops of the pages in
// the list and the page the reader is on for a scroll offset. Plain values,
// no widgets, so the figures are checked without a window.
#include <QList>

namespace orvel {

struct PdfViewerLayout {
    static constexpr double maxColumn = 760;
    static constexpr double sideRoom = 32;
    static constexpr double topPadding = 16;
    static constexpr double bottomPadding = 16;
    static constexpr double gap = 12;
    static constexpr int minRender = 600;
    static constexpr int maxRender = 1800;
    // The current page is the last one whose top lies this far below the
    // list's top edge or higher.
    static constexpr double pageSlack = 120;

    // The smaller of room - 32 and 760 (never below 1).
    static double columnWidth(double room);
    // devicePixelRatio x column clamped to 600..1800, rounded to the nearest.
    static int renderWidth(double column, double devicePixelRatio);
    // top(0) = 16, top(i + 1) = top(i) + column / aspect(i) + 12.
    static QList<double> pageTops(double column, const QList<double>& aspects);
    // The height of the whole list: after the last page's gap, the bottom
    // padding and the bottom inset.
    static double contentHeight(double column, const QList<double>& aspects, double bottomInset = 0);
    // The last page i (from 1 upward, stopping at the first top below) with
    // tops[i] <= offset + 120; 0 when none qualifies or tops is empty.
    static int currentPage(const QList<double>& tops, double offset);
};

} // namespace orvel
