#pragma once
// Draws the blocks of a flow document into a text document: paragraphs with
// their heading sizes, inline bold, italic, underline and relative sizes,
// list markers (in a 24-wide column, 18 in per level), alignment and
// direction; tables as bordered grids with column spans; images scaled to the
// reading column, with round corners. One text document holds
// them all, so a selection runs across blocks and the view lays out only
// what it shows. The result says where each block's searchable text lies,
// so search hits (findHits over a block's plain text) can be marked.
#include "services/office/flow_document.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;
class QWidget;

namespace orvel {

// Where a piece of a block's plain text sits in the text document.
struct FlowTextSegment {
    int plainOffset = 0;
    int position = 0;
    int length = 0;
};

struct FlowBlockPlace {
    int position = 0; // where the block starts
    QList<FlowTextSegment> segments;
};

struct FlowBlockStyle {
    QString family;
    QColor ink;
    QColor border;
    double columnWidth = 820; // room for images and tables
    double devicePixelRatio = 1;
};

// Appends blocks at the cursor; compact is the slide form (smaller body
// text and spacing). titleScale multiplies every size of a slide title.
QList<FlowBlockPlace> appendFlowBlocks(QTextCursor& cursor, const QList<FlowBlock>& blocks, const FlowBlockStyle& style,
                                       bool compact);
FlowBlockPlace appendFlowParagraph(QTextCursor& cursor, const FlowParagraph& paragraph, const FlowBlockStyle& style,
                                   bool compact, double scale = 1.0);

// The pieces of the text document that a hit [start, end) of a block covers.
QList<std::pair<int, int>> flowHitRanges(const FlowBlockPlace& place, int start, int end);

// The text searched in a block: a paragraph's or a table's plain text, nothing for an image.
QString flowSearchText(const FlowBlock& block);

// A table of solid one-pixel borders in border, no cell spacing, padding
// inside each cell and bottom below the table (a reader's table, a slide's
// card).
QTextTableFormat flowTableFormat(const QColor& border, double padding, double bottom);

} // namespace orvel
