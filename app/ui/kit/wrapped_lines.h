#pragma once
// A text broken into the lines it takes at a width in a font, as QTextLayout
// breaks it: between words, inside a word only where the word alone is wider
// than the line; a newline starts a new line. Each line comes without its
// surrounding spaces. kit::drawText paints its lines with these, so what a
// control measures with them is what is painted.
#include <QFont>
#include <QStringList>

namespace orvel::kit {

QStringList wrappedLines(const QString& text, const QFont& font, double width);

// The same lines, at most maxLines of them: the last one shown takes what is
// left (later lines joined by spaces), elided at its end when it does not fit.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines);

} // namespace orvel::kit
