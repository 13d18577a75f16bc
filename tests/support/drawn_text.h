#pragma once
// How a line of text is laid out on screen, by ICU's bidi algorithm: for
// tests that check that values keep their order in right-to-left text.
#include <QString>
#include <QStringList>

namespace orvel::testing {

enum class LineDirection {
    rightToLeft, // a line of a right-to-left window
    firstStrong, // a label that takes the direction of its first strong letter
};

// The characters of text from left to right as the line shows them, without
// the direction controls (isolates, embeddings, marks).
QString drawnText(const QString& text, LineDirection direction);

// How a line of parts joined by separator reads in a right-to-left window
// when each part keeps its own order: the parts (found in line, direction
// controls removed) from right to left, each value drawn as a label of its
// own first strong direction draws it, catalogue words (isolated right to
// left) right to left.
QString partsFromRightToLeft(const QString& line, const QString& separator);

} // namespace orvel::testing
