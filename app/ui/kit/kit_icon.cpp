/*
 * Paints the kit's icons as vector strokes, with no image files or fonts. paintKitIcon() asks
 * glyph() for a path on a 24 by 24 grid whose y grows downwards, fits that grid into the caller's
 * rect, flips it for right to left where mirrors() says so, and draws it in one colour. A glyph
 * holds geometry only: pen width and filling are chosen while painting, so an icon that is filled
 * or needs its own stroke must be named there as well. fileKindIcon() picks the icon for a kind of
 * file. Nothing is kept between calls.
 */
#include "ui/kit/kit_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// A glyph's strokes read best one subpath to a line, as the older glyphs below are written.
// clang-format off
// A page with its top end corner folded, the outline several tool glyphs draw on.
void addPage(QPainterPath& p)
{
    // Closing the outline ends this subpath, so the fold on the next line is a separate stroke.
    // Callers draw their own marks inside the page, which spans x 5 to 19 and y 3 to 21.
    p.moveTo(5, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 21); p.lineTo(5, 21); p.closeSubpath();
    p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
}

// A picture frame with a hill line, the front of the tools' picture stacks.
void addPicture(QPainterPath& p, const QRectF& frame)
{
    p.addRoundedRect(frame, 1.5, 1.5);
    // The hill line's base sits 2.5 above the frame's bottom, and its peaks rise by shares of the
    // width, not the height. For a 14 by 14 frame at (7, 3) the base is 14.5, the first peak
    // (11.2, 10.3), the dip (14.7, 13.38) and the second peak (16.8, 11.7). A frame much wider
    // than it is high would push the peaks out through its top.
    const double b = frame.bottom() - 2.5;
    const double x = frame.left();
    const double w = frame.width();
    p.moveTo(x, b); p.lineTo(x + w * 0.3, b - w * 0.3); p.lineTo(x + w * 0.55, b - w * 0.08);
    p.lineTo(x + w * 0.7, b - w * 0.2); p.lineTo(x + w, b + 0.5);
}

// clang-format on

// A closed star of that many points, the first straight up.
void addStar(QPainterPath& p, int points, double outer, double inner, QPointF centre)
{
    // Walks twice as many corners as the star has points, switching between the outer and inner
    // radius. Five points give ten corners 36 degrees apart. The walk starts at minus 90 degrees,
    // which is straight up because y grows downwards, and even steps are the tips.
    for (int i = 0; i < 2 * points; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points;
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        i == 0 ? p.moveTo(pt) : p.lineTo(pt);
    }
    p.closeSubpath();
}

// Builds the outline of one icon in grid units. Each moveTo starts a new stroke, so a shape and
// its details can share one path. Most glyphs are only stroked, and nothing drawn later hides what
// lies under it; parts that should look covered are therefore left out of the path. The switch has
// no default, which lets a compiler warn about an enumerator without a case. The none icon gives
// an empty path.
QPainterPath glyph(KitIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case KitIcon::none: break;
    case KitIcon::arrowForward:
        // The shaft runs to the tip first, then the head is a stroke of its own through the same
        // tip. It is drawn for left to right; mirrors() lists it, so painting turns it round.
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
                // Two columns at x 9 and 15, three rows at y 6, 12 and 18. The dots look larger
                // than their 0.8 radius, because this icon is filled and its 2.6 pen adds 1.3 all
                // round, making 2.1.
                p.addEllipse(QPointF(9 + col * 6, 6 + row * 6), 0.8, 0.8);
            }
        }
        break;
    case KitIcon::lock:
        p.addRoundedRect(QRectF(5, 10, 14, 10), 2, 2);
        // The shackle. Qt measures arc angles counterclockwise from the right, so starting at 180
        // with a sweep of -180 goes from (8, 7) over the top to (16, 7). A positive sweep would
        // bend it down into the body.
        p.moveTo(8, 10); p.lineTo(8, 7); p.arcTo(QRectF(8, 3, 8, 8), 180, -180); p.lineTo(16, 10);
        break;
    case KitIcon::warning:
        p.moveTo(12, 3); p.lineTo(22, 20); p.lineTo(2, 20); p.closeSubpath();
        // The mark's dot is a line only 0.2 long: the round pen cap turns it into a dot as wide as
        // the stroke. With flat caps it would nearly vanish. The error, info and rotateRight
        // glyphs use the same trick.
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
        // arcMoveTo() puts the pen at the arc's start; without it arcTo() would first draw a line
        // from the origin. The sweep of 300 degrees from 60 ends at the right-hand side and leaves
        // a gap at the upper right, where the arrow head goes.
        p.arcMoveTo(QRectF(4, 4, 16, 16), 60); p.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.moveTo(16, 3); p.lineTo(16, 6.2); p.lineTo(19, 6.2);
        break;
    case KitIcon::pdf:
    case KitIcon::document:
    case KitIcon::file:
        p.moveTo(6, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 21); p.lineTo(6, 21); p.closeSubpath();
        p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
        // All three icons share the page; the plain file keeps it blank, pdf adds two lines of
        // text and document three.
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
        addStar(p, 5, 9.5, 4, QPointF(12, 12.5));
        break;
    case KitIcon::cloud:
        // Three arcs run clockwise from the lower left, and each arcTo() joins the last end to its
        // own start with a line, so their order shapes the outline. The first goes from the bottom
        // round the left side to the top, the second forms the crown, the third comes down the
        // right side to y 18. Closing the path then draws the flat base.
        p.moveTo(7, 18); p.arcTo(QRectF(2, 10, 9, 8), 270, -180); p.arcTo(QRectF(6, 5, 11, 10), 160, -140);
        p.arcTo(QRectF(14, 9, 8, 9), 90, -180); p.closeSubpath();
        break;
    case KitIcon::add:
        p.moveTo(12, 5); p.lineTo(12, 19); p.moveTo(5, 12); p.lineTo(19, 12);
        break;
    case KitIcon::tool:
        // Four 7 unit tiles with gaps of 2, spanning 4 to 20 each way, so the group is centred on
        // the grid.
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
        // Two curves between the corners at x 2 and 22 form the lids. Their control points lie at
        // y 5.5 and 18.5, but a cubic reaches only three quarters of the way to them, so the lids
        // peak at about 7.1 and 16.9 and clear the iris of radius 3.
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
        // The same outline as the folder without its inner line. The filling comes from the list
        // in paintKitIcon(), not from here.
        p.moveTo(3, 6); p.lineTo(10, 6); p.lineTo(12, 8); p.lineTo(21, 8); p.lineTo(21, 19); p.lineTo(3, 19);
        p.closeSubpath();
        break;
    case KitIcon::folderOpen:
        // The back of the folder stays an open stroke that stops at y 11, where the slanted front
        // flap starts. The flap is closed and shares the corner at (3, 19) with it.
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
                // Squares of side 3 start at 4.5, 10.5 and 16.5, so the last ends at 19.5 and the
                // margin is 4.5 on both sides. Painting fills them.
                p.addRect(QRectF(4.5 + 6 * i, 4.5 + 6 * j, 3, 3));
            }
        }
        break;
    case KitIcon::arrowDropDown:
        p.moveTo(7, 10); p.lineTo(17, 10); p.lineTo(12, 15); p.closeSubpath();
        break;
    // clang-format on
    case KitIcon::device:
        // This computer: a monitor on its stand.
        p.addRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.moveTo(12, 16);
        p.lineTo(12, 20);
        p.moveTo(8, 20.5);
        p.lineTo(16, 20.5);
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
            // Radius 1.2 plus half of the 2.0 pen gives filled dots 2.2 in radius.
            p.addEllipse(QPointF(12, y), 1.2, 1.2);
        }
        break;
    case KitIcon::brokenImage:
        // A picture frame torn across the middle.
        p.moveTo(4, 11); p.lineTo(4, 4); p.lineTo(20, 4); p.lineTo(20, 10); p.lineTo(16, 13); p.lineTo(12, 10);
        p.lineTo(8, 13); p.closeSubpath();
        // The lower half repeats the tear 4.5 further down at each corner, from (4, 11) against
        // (4, 15.5) to (20, 10) against (20, 14.5), so the gap keeps an even height. Both edges
        // must move together.
        p.moveTo(4, 15.5); p.lineTo(8, 17.5); p.lineTo(12, 14.5); p.lineTo(16, 17.5); p.lineTo(20, 14.5);
        p.lineTo(20, 20); p.lineTo(4, 20); p.closeSubpath();
        p.addEllipse(QPointF(9, 8), 1.4, 1.4);
        break;
    case KitIcon::share:
        p.addEllipse(QPointF(18, 5.5), 2.5, 2.5); p.addEllipse(QPointF(6, 12), 2.5, 2.5);
        p.addEllipse(QPointF(18, 18.5), 2.5, 2.5);
        // The links stop at the rims of the circles, not at their centres, since an unfilled
        // circle would show a line running into it. From (6, 12) to (8.2, 10.8) is about 2.5, the
        // circle's radius.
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
        // The sheet behind is an open stroke that ends where it meets the front sheet, at (16, 8)
        // and (8, 16). A full rectangle would show through the front one.
        p.moveTo(16, 8); p.lineTo(16, 3); p.lineTo(4, 3); p.lineTo(4, 16); p.lineTo(8, 16);
        break;
    case KitIcon::zoomIn:
    case KitIcon::zoomOut:
        p.addEllipse(QRectF(3.5, 3.5, 13, 13)); p.moveTo(14.5, 14.5); p.lineTo(20.5, 20.5);
        p.moveTo(7, 10); p.lineTo(13, 10);
        // The lens is centred on (10, 10) and the minus spans 7 to 13, so a second bar of the same
        // length turns it into a plus.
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
        // The page above is drawn in pieces that stop at (18, 10) and (10, 21), leaving its lower
        // right corner open for this clock face of radius 5.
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
        // This is the undo glyph reflected about x 12: 4.5 becomes 19.5 and 9 becomes 15. Neither
        // is listed in mirrors(), so both keep their direction in right to left layouts. A change
        // to one shape needs the reflected change in the other.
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
        // The second tick is the first moved 6 to the right, but its short arm starts at (11.5,
        // 16) instead of (8, 12.5), so that it does not cross the first tick.
        p.moveTo(11.5, 16); p.lineTo(13, 17.5); p.lineTo(22, 7);
        break;
    case KitIcon::forum:
        p.moveTo(3, 4); p.lineTo(15, 4); p.lineTo(15, 12); p.lineTo(8, 12); p.lineTo(4.5, 15); p.lineTo(4.5, 12);
        p.lineTo(3, 12); p.closeSubpath();
        // The bubble behind is left open: it starts at (17.5, 8) and ends at (9, 14.5), beside the
        // front bubble, so no line of it runs through the front one.
        p.moveTo(17.5, 8); p.lineTo(21, 8); p.lineTo(21, 16); p.lineTo(19.5, 16); p.lineTo(19.5, 19); p.lineTo(16, 16);
        p.lineTo(9, 16); p.lineTo(9, 14.5);
        break;
    // clang-format off
    case KitIcon::readerMode:
        p.addRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.moveTo(12, 5); p.lineTo(12, 19);
        // The text lines fill only the right-hand page, which makes the glyph one-sided; mirrors()
        // moves them to the left page for right to left.
        p.moveTo(14.5, 9); p.lineTo(18.5, 9); p.moveTo(14.5, 12); p.lineTo(18.5, 12); p.moveTo(14.5, 15);
        p.lineTo(17, 15);
        break;
    case KitIcon::dashboardCustomize:
        p.addRoundedRect(QRectF(4, 4, 7, 7), 1.5, 1.5); p.addRoundedRect(QRectF(13, 4, 7, 7), 1.5, 1.5);
        p.addRoundedRect(QRectF(4, 13, 7, 7), 1.5, 1.5);
        // The plus takes the place of the fourth tile of the tool icon: it spans 13 to 20 both
        // ways, the square that tile would cover.
        p.moveTo(16.5, 13); p.lineTo(16.5, 20); p.moveTo(13, 16.5); p.lineTo(20, 16.5);
        break;
    case KitIcon::callMerge:
        p.moveTo(6, 20); p.lineTo(6, 17); p.lineTo(12, 11); p.lineTo(12, 4);
        // The side branch would meet the trunk at (12, 11) but stops at (13.5, 12.5), which leaves
        // a small gap and keeps the trunk reading as the main line.
        p.moveTo(18, 20); p.lineTo(18, 17); p.lineTo(13.5, 12.5);
        p.moveTo(8, 8); p.lineTo(12, 4); p.lineTo(16, 8);
        break;
    case KitIcon::callSplit:
        p.moveTo(15, 21); p.lineTo(15, 4); p.moveTo(11.5, 7.5); p.lineTo(15, 4); p.lineTo(18.5, 7.5);
        p.moveTo(15, 15); p.lineTo(6, 6); p.moveTo(6, 11); p.lineTo(6, 6); p.lineTo(11, 6);
        break;
    case KitIcon::compress:
        p.moveTo(4, 12); p.lineTo(20, 12);
        p.moveTo(12, 2.5); p.lineTo(12, 8.5); p.moveTo(9, 5.5); p.lineTo(12, 8.5); p.lineTo(15, 5.5);
        p.moveTo(12, 21.5); p.lineTo(12, 15.5); p.moveTo(9, 18.5); p.lineTo(12, 15.5); p.lineTo(15, 18.5);
        break;
    case KitIcon::textFields:
        p.moveTo(3, 5); p.lineTo(14, 5); p.moveTo(8.5, 5); p.lineTo(8.5, 19);
        p.moveTo(13, 11); p.lineTo(21, 11); p.moveTo(17, 11); p.lineTo(17, 19);
        break;
    case KitIcon::brandingWatermark:
        p.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.addRoundedRect(QRectF(12, 12, 5.5, 4.5), 0.5, 0.5);
        break;
    case KitIcon::listNumbered:
        p.moveTo(11, 6); p.lineTo(20, 6); p.moveTo(11, 12); p.lineTo(20, 12); p.moveTo(11, 18); p.lineTo(20, 18);
        // The digits 1, 2 and 3 are drawn as strokes beside their lines. Adding this icon to
        // mirrors() would turn the digits back to front.
        p.moveTo(4, 4.5); p.lineTo(5.5, 3.5); p.lineTo(5.5, 8.5);
        p.moveTo(4, 11); p.cubicTo(4, 9, 7.5, 9, 7.5, 11); p.lineTo(4, 14.5); p.lineTo(7.5, 14.5);
        p.moveTo(4, 16.5); p.lineTo(7.5, 16.5); p.lineTo(5.5, 18.3); p.cubicTo(8.3, 18.3, 8.3, 21.5, 5.5, 21.5);
        p.lineTo(4, 21);
        break;
    case KitIcon::gesture:
        p.moveTo(3, 15); p.cubicTo(5, 5, 9.5, 5, 9.5, 11.5); p.cubicTo(9.5, 17.5, 14, 17.5, 15, 12);
        p.cubicTo(16, 7, 19.5, 7.5, 21, 10.5);
        p.moveTo(4, 20); p.lineTo(20, 20);
        break;
    case KitIcon::crop:
        p.moveTo(6.5, 2.5); p.lineTo(6.5, 17.5); p.lineTo(21.5, 17.5);
        p.moveTo(2.5, 6.5); p.lineTo(17.5, 6.5); p.lineTo(17.5, 21.5);
        break;
    case KitIcon::layersClear:
        p.moveTo(12, 3); p.lineTo(20.5, 9); p.lineTo(12, 15); p.lineTo(3.5, 9); p.closeSubpath();
        p.moveTo(3.5, 13.5); p.lineTo(12, 19.5); p.lineTo(20.5, 13.5);
        p.moveTo(3, 3); p.lineTo(21, 21);
        break;
    case KitIcon::blackAndWhite:
        p.addRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.moveTo(4, 20); p.lineTo(20, 4);
        p.moveTo(20, 9.5); p.lineTo(9.5, 20); p.moveTo(20, 15); p.lineTo(15, 20);
        break;
    case KitIcon::autoDelete:
        p.moveTo(3, 6); p.lineTo(14, 6); p.moveTo(6.5, 6); p.lineTo(6.5, 3.5); p.lineTo(10.5, 3.5); p.lineTo(10.5, 6);
        p.moveTo(4.5, 6); p.lineTo(5.5, 19); p.lineTo(9, 19);
        p.addEllipse(QPointF(16, 15.5), 5, 5); p.moveTo(16, 13); p.lineTo(16, 15.5); p.lineTo(18, 17);
        break;
    case KitIcon::swapVertical:
        p.moveTo(8, 20); p.lineTo(8, 4); p.moveTo(4, 8); p.lineTo(8, 4); p.lineTo(12, 8);
        p.moveTo(16, 4); p.lineTo(16, 20); p.moveTo(12, 16); p.lineTo(16, 20); p.lineTo(20, 16);
        break;
    case KitIcon::looksOne:
    case KitIcon::looksTwo:
        p.addRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        if (icon == KitIcon::looksOne) {
            p.moveTo(10, 9); p.lineTo(13, 7); p.lineTo(13, 17);
        } else {
            p.moveTo(9, 9.5); p.cubicTo(9, 6, 15, 6, 15, 9.5); p.cubicTo(15, 12.5, 9, 13.5, 9, 17); p.lineTo(15, 17);
        }
        break;
    case KitIcon::inventory:
        p.addRoundedRect(QRectF(3, 4, 18, 5), 1, 1);
        p.moveTo(5, 9); p.lineTo(5, 20); p.lineTo(19, 20); p.lineTo(19, 9);
        p.moveTo(10, 13); p.lineTo(14, 13);
        break;
    case KitIcon::editNote:
        p.moveTo(3, 6); p.lineTo(16, 6); p.moveTo(3, 10); p.lineTo(16, 10); p.moveTo(3, 14); p.lineTo(9, 14);
        p.moveTo(11.5, 20.5); p.lineTo(12, 17.5); p.lineTo(18, 11.5); p.lineTo(20.5, 14); p.lineTo(14.5, 20);
        p.closeSubpath();
        break;
    case KitIcon::compare:
        p.addRoundedRect(QRectF(3, 5, 7, 14), 1.5, 1.5); p.addRoundedRect(QRectF(14, 5, 7, 14), 1.5, 1.5);
        p.moveTo(12, 2.5); p.lineTo(12, 21.5);
        p.moveTo(5.5, 9.5); p.lineTo(7.5, 9.5); p.moveTo(5.5, 13); p.lineTo(7.5, 13);
        break;
    case KitIcon::build:
        // A spanner: the open jaw up at the end, the handle down towards the start.
        p.arcMoveTo(QRectF(11, 3, 10, 10), 80); p.arcTo(QRectF(11, 3, 10, 10), 80, 290);
        // The arc before this covers 290 degrees from 80, ending at 10 degrees, so the open jaw
        // faces the upper right. The line to the centre (16, 8) and the closing line back to the
        // arc's start cut out the wedge.
        p.lineTo(16, 8); p.closeSubpath();
        p.moveTo(12.5, 11.5); p.lineTo(4.5, 19.5);
        break;
    case KitIcon::aspectRatio:
        p.addRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.moveTo(6, 11.5); p.lineTo(6, 8.5); p.lineTo(9, 8.5); p.moveTo(18, 12.5); p.lineTo(18, 15.5); p.lineTo(15, 15.5);
        break;
    case KitIcon::rotateRight:
        // Starts at the lower left and sweeps 230 degrees clockwise, as a negative sweep does, to
        // end at the right at (19, 12.5). The arrow head's tip lies just below that, at (19, 13),
        // pointing down along the turn.
        p.arcMoveTo(QRectF(4, 5, 15, 15), 230); p.arcTo(QRectF(4, 5, 15, 15), 230, -230);
        p.moveTo(16, 10); p.lineTo(19, 13); p.lineTo(22, 10);
        p.moveTo(11.5, 12.5); p.lineTo(11.5, 12.7);
        break;
    case KitIcon::draw:
        p.moveTo(9.5, 15.5); p.lineTo(10.2, 12.3); p.lineTo(17.5, 5); p.lineTo(20, 7.5); p.lineTo(12.7, 14.8);
        p.closeSubpath();
        p.moveTo(3, 20); p.cubicTo(4.5, 16.5, 7, 16.5, 7, 19); p.cubicTo(7, 21, 9.5, 21, 11.5, 19.5); p.lineTo(21, 19.5);
        break;
    case KitIcon::verified:
        // Eight points with radii of 9.5 and 7.5 give a shallow, seal-like edge; the tick fits
        // inside the inner radius.
        addStar(p, 8, 9.5, 7.5, QPointF(12, 12));
        p.moveTo(8.5, 12); p.lineTo(11, 14.5); p.lineTo(15.5, 9.5);
        break;
    case KitIcon::forwardToInbox:
        p.moveTo(12, 19); p.lineTo(3, 19); p.lineTo(3, 5); p.lineTo(21, 5); p.lineTo(21, 12);
        p.moveTo(3, 5); p.lineTo(12, 12); p.lineTo(21, 5);
        p.moveTo(15, 18); p.lineTo(21, 18); p.moveTo(18.5, 15.5); p.lineTo(21, 18); p.lineTo(18.5, 20.5);
        break;
    case KitIcon::documentScanner:
        p.moveTo(3, 7); p.lineTo(3, 3); p.lineTo(7, 3); p.moveTo(17, 3); p.lineTo(21, 3); p.lineTo(21, 7);
        p.moveTo(21, 17); p.lineTo(21, 21); p.lineTo(17, 21); p.moveTo(7, 21); p.lineTo(3, 21); p.lineTo(3, 17);
        p.moveTo(8, 9); p.lineTo(16, 9); p.moveTo(8, 12); p.lineTo(16, 12); p.moveTo(8, 15); p.lineTo(13, 15);
        break;
    case KitIcon::uploadFile:
        addPage(p);
        p.moveTo(12, 18); p.lineTo(12, 11.5); p.moveTo(9, 14.5); p.lineTo(12, 11.5); p.lineTo(15, 14.5);
        break;
    case KitIcon::textSnippet:
        p.moveTo(4, 4); p.lineTo(20, 4); p.lineTo(20, 14); p.lineTo(14, 20); p.lineTo(4, 20); p.closeSubpath();
        p.moveTo(14, 20); p.lineTo(14, 14); p.lineTo(20, 14);
        p.moveTo(8, 9); p.lineTo(16, 9); p.moveTo(8, 13); p.lineTo(11, 13);
        break;
    case KitIcon::contactPage:
        addPage(p);
        p.addEllipse(QPointF(12, 11.5), 2.5, 2.5);
        p.moveTo(7.5, 18); p.cubicTo(8, 14.5, 16, 14.5, 16.5, 18);
        break;
    case KitIcon::receipt:
        p.moveTo(5, 3); p.lineTo(19, 3); p.lineTo(19, 21);
        for (int i = 1; i <= 7; ++i) {
            // The torn edge runs from right to left in steps of 2 from (19, 21): odd steps go up
            // to 19.5, even ones back to 21. Seven steps end at x 19 - 14 = 5, directly below the
            // start, so the closing line is the straight left side. Another number of steps would
            // slant that side.
            p.lineTo(19 - 2 * i, i % 2 == 1 ? 19.5 : 21);
        }
        p.closeSubpath();
        p.moveTo(8, 8); p.lineTo(16, 8); p.moveTo(8, 12); p.lineTo(16, 12); p.moveTo(8, 16); p.lineTo(12, 16);
        break;
    case KitIcon::findInPage:
        p.moveTo(11, 21); p.lineTo(5, 21); p.lineTo(5, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 10);
        p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
        // The page outline stops at (19, 10) and (11, 21) to leave room for the lens and its
        // handle, as no fill would hide the page behind them.
        p.addEllipse(QPointF(15, 15.5), 3, 3); p.moveTo(17.2, 17.7); p.lineTo(20.5, 21);
        break;
    case KitIcon::pictureAsPdf:
        addPage(p);
        p.addEllipse(QPointF(9.5, 10), 1.3, 1.3);
        p.moveTo(8, 18); p.lineTo(11, 14); p.lineTo(13.5, 16.5); p.lineTo(15, 15); p.lineTo(16.5, 18);
        break;
    case KitIcon::tableChart:
        p.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.moveTo(3, 9); p.lineTo(21, 9); p.moveTo(3, 14.5); p.lineTo(21, 14.5);
        p.moveTo(9, 9); p.lineTo(9, 20); p.moveTo(15, 9); p.lineTo(15, 20);
        break;
    case KitIcon::editDocument:
        p.moveTo(10, 21); p.lineTo(5, 21); p.lineTo(5, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 10);
        p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
        p.moveTo(12.5, 21); p.lineTo(13, 18.5); p.lineTo(18.5, 13); p.lineTo(20.5, 15); p.lineTo(15, 20.5);
        p.closeSubpath();
        break;
    case KitIcon::grid:
        p.addRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.moveTo(9, 3); p.lineTo(9, 21); p.moveTo(15, 3); p.lineTo(15, 21);
        p.moveTo(3, 9); p.lineTo(21, 9); p.moveTo(3, 15); p.lineTo(21, 15);
        break;
    case KitIcon::coPresent:
        p.addRoundedRect(QRectF(9, 3, 12, 10), 1.5, 1.5);
        p.addEllipse(QPointF(6, 13), 2.3, 2.3);
        p.moveTo(2, 21); p.cubicTo(2.5, 17, 9.5, 17, 10, 21);
        break;
    case KitIcon::collections:
        p.moveTo(3, 7); p.lineTo(3, 21); p.lineTo(17, 21);
        addPicture(p, QRectF(7, 3, 14, 14));
        break;
    case KitIcon::photoLibrary:
        // Each picture behind shows only as an L, moved 3 left and 3 down from the one before it.
        // The front frame has its lower left corner at (9, 15), the next at (6, 18) and the last
        // at (3, 21).
        p.moveTo(3, 10); p.lineTo(3, 21); p.lineTo(14, 21); p.moveTo(6, 7); p.lineTo(6, 18); p.lineTo(17, 18);
        addPicture(p, QRectF(9, 3, 12, 12));
        break;
    case KitIcon::article:
        p.addRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.addRect(QRectF(7, 7, 4, 4));
        p.moveTo(14, 7.5); p.lineTo(17, 7.5); p.moveTo(14, 10.5); p.lineTo(17, 10.5);
        p.moveTo(7, 14.5); p.lineTo(17, 14.5); p.moveTo(7, 17.5); p.lineTo(14, 17.5);
        break;
    case KitIcon::noteAdd:
        addPage(p);
        p.moveTo(12, 11); p.lineTo(12, 18); p.moveTo(8.5, 14.5); p.lineTo(15.5, 14.5);
        break;
    case KitIcon::tune:
        p.moveTo(3, 6); p.lineTo(21, 6); p.moveTo(3, 12); p.lineTo(21, 12); p.moveTo(3, 18); p.lineTo(21, 18);
        // Each knob is a bar 5 long centred on its own line, such as 3.5 to 8.5 on the line at y
        // 6. Their x positions differ so that the sliders look set to different values.
        p.moveTo(15, 3.5); p.lineTo(15, 8.5); p.moveTo(8, 9.5); p.lineTo(8, 14.5); p.moveTo(17, 15.5);
        p.lineTo(17, 20.5);
        break;
    case KitIcon::photoSizeSelect:
        addPicture(p, QRectF(3, 10, 11, 11));
        // The larger frame is dashed by hand with strokes of 1.5 at steps of 5, since the whole
        // glyph is drawn with one solid pen. The round caps lengthen each dash by 1 at both ends.
        for (const double x : {3.0, 8.0, 13.0, 18.0}) {
            p.moveTo(x, 3); p.lineTo(x + 1.5, 3);
        }
        for (const double y : {8.0, 13.0, 18.0}) {
            p.moveTo(21, y); p.lineTo(21, y + 1.5);
        }
        p.moveTo(3, 6.5); p.lineTo(3, 6.7); p.moveTo(21, 3); p.lineTo(21, 4.5); p.moveTo(18, 21); p.lineTo(19.5, 21);
        break;
    case KitIcon::burstMode:
        p.moveTo(3, 7.5); p.lineTo(3, 16.5); p.moveTo(6, 6); p.lineTo(6, 18);
        addPicture(p, QRectF(9, 5, 12, 14));
        break;
    case KitIcon::badge:
        p.addRoundedRect(QRectF(3, 7, 18, 14), 2, 2);
        p.moveTo(10, 7); p.lineTo(10, 3.5); p.lineTo(14, 3.5); p.lineTo(14, 7);
        p.addEllipse(QPointF(12, 12.5), 2.2, 2.2);
        p.moveTo(7.5, 18.5); p.cubicTo(8, 15.8, 16, 15.8, 16.5, 18.5);
        break;
    case KitIcon::viewAgenda:
        p.addRoundedRect(QRectF(4, 3.5, 16, 7.5), 1.5, 1.5); p.addRoundedRect(QRectF(4, 13, 16, 7.5), 1.5, 1.5);
        break;
    case KitIcon::autoFix:
        p.moveTo(4, 20); p.lineTo(15, 9);
        p.moveTo(18, 3); p.lineTo(18, 9); p.moveTo(15, 6); p.lineTo(21, 6);
        p.moveTo(8, 4); p.lineTo(8, 8); p.moveTo(6, 6); p.lineTo(10, 6);
        p.moveTo(18, 14); p.lineTo(18, 18); p.moveTo(16, 16); p.lineTo(20, 16);
        break;
    case KitIcon::lockOpen:
        p.addRoundedRect(QRectF(5, 10, 14, 10), 2, 2);
        // Unlike the closed lock, the arc runs counterclockwise from the right side over the top
        // to (8, 7), and the left leg ends at 7.5, well above the body at 10. That gap is what
        // shows it as open.
        p.moveTo(16, 10); p.lineTo(16, 7); p.arcTo(QRectF(8, 3, 8, 8), 0, 180); p.lineTo(8, 7.5);
        p.moveTo(12, 14); p.lineTo(12, 16);
        break;
    case KitIcon::cleaning:
        p.moveTo(12, 2.5); p.lineTo(12, 10);
        p.moveTo(7, 10); p.lineTo(17, 10); p.lineTo(19, 21); p.lineTo(5, 21); p.closeSubpath();
        p.moveTo(10, 15.5); p.lineTo(9.5, 21); p.moveTo(14, 15.5); p.lineTo(14.5, 21);
        break;
    case KitIcon::locationOff:
        // The pin is four curves that start and end at its tip (12, 21.5), going up the left side
        // and down the right; the slash across it is a separate stroke.
        p.moveTo(12, 21.5); p.cubicTo(8, 17, 5, 13.5, 5, 9.5); p.cubicTo(5, 5.5, 8.2, 2.5, 12, 2.5);
        p.cubicTo(15.8, 2.5, 19, 5.5, 19, 9.5); p.cubicTo(19, 13.5, 16, 17, 12, 21.5);
        p.addEllipse(QPointF(12, 9.5), 2.5, 2.5);
        p.moveTo(3, 3); p.lineTo(21, 21);
        break;
    case KitIcon::blurOn:
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 5; ++col) {
                // The ring is the larger of the row and column distances from the middle dot: 0
                // for the middle, 1 for the eight dots round it and 2 for the outer edge. Row 0,
                // column 1 has distances 2 and 1, so it is on ring 2 and keeps its small dot; row
                // 0, column 0 has 2 and 2 and is skipped.
                const int ring = std::max(std::abs(row - 2), std::abs(col - 2));
                if (ring == 2 && std::abs(row - 2) == std::abs(col - 2)) {
                    continue; // the corners stay empty: the dots thin out into a round patch
                }
                p.addEllipse(QPointF(4 + col * 4, 4 + row * 4), ring == 0 ? 1.4 : ring == 1 ? 0.9 : 0.3,
                             ring == 0 ? 1.4 : ring == 1 ? 0.9 : 0.3);
            }
        }
        break;
    case KitIcon::hideSource:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(3, 3); p.lineTo(21, 21);
        break;
    case KitIcon::alignStart:
    case KitIcon::alignCenter:
    case KitIcon::alignEnd:
    case KitIcon::alignJustify:
        // Four lines of text, the second and fourth shorter except when justified.
        for (int line = 0; line < 4; ++line) {
            const double y = 6 + line * 4;
            const bool shorter = line % 2 == 1 && icon != KitIcon::alignJustify;
            // A full line runs from 4 to 20. A short one is 10 long and touches the side it is
            // aligned to: 4 to 14 for start, 7 to 17 for centre, 10 to 20 for end. The justified
            // icon has no short lines, so it takes the full span in both expressions.
            const double from = !shorter || icon == KitIcon::alignStart ? 4 : icon == KitIcon::alignCenter ? 7 : 10;
            const double to = !shorter || icon == KitIcon::alignEnd ? 20 : icon == KitIcon::alignCenter ? 17 : 14;
            p.moveTo(from, y); p.lineTo(to, y);
        }
        break;
        // clang-format on
    }
    return p;
}

// Tells which icons are flipped in a right to left layout. They are one-sided shapes whose
// direction follows the text; an icon not listed looks the same in both layouts. Centred and
// justified text are symmetric, so flipping them would change nothing. A new directional glyph is
// drawn for left to right and added here.
bool mirrors(KitIcon icon)
{
    return icon == KitIcon::arrowForward || icon == KitIcon::chevronBack || icon == KitIcon::chevronForward
        || icon == KitIcon::keyReturn || icon == KitIcon::readerMode || icon == KitIcon::callMerge
        || icon == KitIcon::callSplit || icon == KitIcon::alignStart || icon == KitIcon::alignEnd
        || icon == KitIcon::openInNew;
}

} // namespace

// Draws the icon centred in rect, as large as its shorter side allows, so a rect that is not
// square never stretches it. The painter's state is saved and restored round the drawing, so the
// caller's pen, brush and transform are kept.
void paintKitIcon(QPainter& painter, KitIcon icon, const QRectF& rect, const QColor& color, bool rightToLeft)
{
    // A rect with no width or height would give a scale of zero or less, and there would be
    // nothing to draw.
    if (icon == KitIcon::none || rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One scale for both axes: a 40 by 20 rect gives 20 / 24, about 0.83, and the glyph takes the
    // middle 20 units of the width.
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter.translate(rect.center());
    // The transforms reach a point in reverse order: it is first moved so that the grid's centre
    // (12, 12) is the origin, then scaled, then moved to the rect's centre. A negative x scale
    // therefore flips the glyph in place. In a 24 wide rect at 0, the arrow's tip at x 20 lands at
    // 4.
    painter.scale(rightToLeft && mirrors(icon) ? -scale : scale, scale);
    painter.translate(-12, -12);
    // Widths are in grid units and, as the pen is not cosmetic, shrink and grow with the icon: 2.0
    // in an 18 box is drawn 1.5 wide. The dot patterns have their own widths because the stroke
    // adds to the size of each dot.
    QPen pen(color, icon == KitIcon::dragHandle ? 2.6 : icon == KitIcon::blurOn ? 1.2 : 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCosmetic(false);
    painter.setPen(pen);
    // Filling closes open strokes on its own, which would turn lines such as a tick into solid
    // shapes. The icons named here consist of closed shapes only, and one added to the list should
    // too.
    const bool filled = icon == KitIcon::star || icon == KitIcon::dragHandle || icon == KitIcon::more
        || icon == KitIcon::blurOn || icon == KitIcon::folderFilled || icon == KitIcon::apps
        || icon == KitIcon::arrowDropDown;
    painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    painter.drawPath(glyph(icon));
    painter.restore();
}

// Maps a file's kind to its icon. Office files share the document page with three text lines. The
// other kind leaves the switch and gets the blank page, as would a value outside the enumeration.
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
