/*
 * Splits text into the lines it takes at a given width and font, returning them as trimmed
 * strings. Both overloads get their offsets from breaks, and the second also cuts the result to a
 * maximum number of lines.
 */
#include "ui/desktop/wrapped_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace orvel {

namespace {

struct LineStart {
    int start;
    int length;
};

QList<LineStart> breaks(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<LineStart> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the next createLine, which starts where this line ended.
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

QStringList wrappedLines(const QString& text, const QFont& font, double width)
{
    QStringList lines;
    for (const LineStart& line : breaks(text, font, width)) {
        lines.append(text.mid(line.start, line.length).trimmed());
    }
    return lines;
}

QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    const QList<LineStart> all = breaks(text, font, width);
    QStringList lines;
    for (const LineStart& line : all) {
        if (lines.size() == std::max(1, maxLines) - 1 && all.size() > lines.size() + 1) {
            const QString rest = text.mid(line.start).trimmed();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.start, line.length).trimmed());
    }
    return lines;
}

} // namespace orvel
