#pragma once
// The backgrounds of in-file search hits. The theme's match colour is its
// full accent, which would outshine the current hit at 0.55 of the primary
// colour: the other hits take a light wash of the match colour instead, so
// the current one stands out in either theme.
#include "ui/theme/orvel_colors.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace orvel {

inline QColor otherHitBackground(const OrvelColors& colors)
{
    QColor wash = colors.match;
    wash.setAlphaF(wash.alphaF() * 0.25);
    return wash;
}

inline QColor currentHitBackground(const OrvelColors& colors)
{
    QColor current = colors.accent;
    current.setAlphaF(0.55);
    return current;
}

// The mark of one hit over [from, to) of document, in the current hit's colour or the others'.
inline QTextEdit::ExtraSelection hitMark(QTextDocument* document, int from, int to, const OrvelColors& colors,
                                         bool current)
{
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document);
    mark.cursor.setPosition(from);
    mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
    mark.format.setBackground(current ? currentHitBackground(colors) : otherHitBackground(colors));
    return mark;
}

} // namespace orvel
