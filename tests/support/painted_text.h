#pragma once
// The lines of text a widget paints, in the order they stand on screen: the
// widget is rendered into a device that keeps every text run with its
// position, and each line's runs are joined from left to right (a
// right-to-left run read backwards, as its letters stand). For tests that
// check where values stand among right-to-left words.
#include <QFont>
#include <QList>
#include <QPointF>
#include <QStringList>

class QWidget;

namespace orvel::testing {

// Top to bottom; without the direction controls (isolates, embeddings, marks).
QStringList paintedLines(QWidget* widget);

// One text run as painted: its letters, the font it was drawn in (with the
// underline the run carries) and where its baseline starts in the widget.
struct PaintedRun {
    QString text;
    QFont font;
    QPointF at;
};
// Every run, in painting order.
QList<PaintedRun> paintedRuns(QWidget* widget);

} // namespace orvel::testing
