#pragma once
// The direction a painted line of text runs in. Qt takes a line's direction
// from its first strong letter, so in a right-to-left window a text of the
// language's own words that starts with a Latin one ("PDF کمپرس کول") would
// run left to right and read its words backwards. Such a line runs right to
// left; a line of Latin letters only (a file name, a path, "KB") keeps its
// own, the signs at its ends included.
#include <QString>
#include <Qt>

class QPainter;

namespace orvel {

// line as painter paints it in the direction of the widget it paints (the
// painter's own direction elsewhere): opened with a RIGHT-TO-LEFT MARK when
// that is right to left and line holds right-to-left letters, isolated left
// to right when it is right to left and line holds Latin letters only.
QString inPaintedDirection(const QPainter& painter, const QString& line);

} // namespace orvel
