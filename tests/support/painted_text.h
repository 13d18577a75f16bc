#pragma once
// The lines of text a widget paints, in the order they stand on screen: the
// widget is rendered into a device that keeps every text run with its
// position, and each line's runs are joined from left to right (a
// right-to-left run read backwards, as its letters stand). For tests that
// check where values stand among right-to-left words.
#include <QStringList>

class QWidget;

namespace orvel::testing {

// Top to bottom; without the direction controls (isolates, embeddings, marks).
QStringList paintedLines(QWidget* widget);

} // namespace orvel::testing
