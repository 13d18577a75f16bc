/*
 * Breaks a text into lines with QTextLayout and returns them as trimmed strings. The breaks are
 * positions in the prepared text from laidOutText, so lines must be cut from that string and not
 * from the original. The unlimited form is the limited one with the largest int as its limit.
 */
#include "ui/kit/wrapped_lines.h"

#include "ui/kit/kit_paint.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace orvel::kit {

namespace {

struct LineStart {
    int start;
    int length;
};

QList<LineStart> breaks(const QString& laid, const QFont& font, double width)
{
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<LineStart> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, since it decides
        // where the line ends.
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

QStringList wrappedLines(const QString& text, const QFont& font, double width)
{
    return wrappedLines(text, font, width, std::numeric_limits<int>::max());
}

QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    const QString laid = laidOutText(text);
    const QList<LineStart> all = breaks(laid, font, width);
    QStringList lines;
    for (const LineStart& line : all) {
        // With a limit of 2 and four lines, the second takes everything from its start onwards;
        // with exactly two lines it is added unchanged. A limit below 1 counts as 1.
        if (lines.size() == std::max(1, maxLines) - 1 && all.size() > lines.size() + 1) {
            QString rest = laid.mid(line.start).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(laid.mid(line.start, line.length).trimmed());
    }
    return lines;
}

} // namespace orvel::kit
