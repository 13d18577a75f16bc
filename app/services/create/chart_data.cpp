/*
 * Turns a grid of typed or pasted text into chart values and paints them as bars, lines or a pie.
 * ChartData::of reads the grid; paintChart takes space for the title at the top and the legend at
 * the bottom, then leaves the rest to paintAxes or paintPie. Text goes through drawText, which can
 * also record each line as a PdfTextRun for a page's text layer. parseChartPaste and pasteIntoGrid
 * work on the grid before it is read, so pasted text is not checked for numbers until
 * ChartData::of sees it.
 */
#include "services/create/chart_data.h"

#include "services/create/single_line_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

namespace {

constexpr QRgb titleColor = 0xFF1B1B1F;
constexpr QRgb greyText = 0xFF5F6368;
constexpr QRgb zeroLine = 0xFF5F6368;
constexpr QRgb gridLine = 0xFFE1E3E6;
const QString chartFamily = QStringLiteral("BricolageGrotesque");

std::optional<double> parseNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

enum class TextAlign { left, center, right };

// Records a painted line in the painter's base coordinates (page points on
// a page). A rotated line is kept level, centred where it is painted: the
// text layer holds level runs only.
void recordRun(QList<PdfTextRun>* runs, const QPainter* painter, const SingleLineText& line, const QRectF& box)
{
    // The clip bounds and the box are both in the painter's current coordinates, so they are
    // compared before the box is mapped.
    if (!runs || line.isEmpty() || (painter->hasClipping() && !painter->clipBoundingRect().intersects(box))) {
        return;
    }
    const QRectF mapped = painter->worldTransform().mapRect(box);
    // The root of the determinant is the scale without the rotation: doubling both directions
    // gives 4 and so 2, while a pure turn gives 1 and leaves the line's size alone. The mapped
    // rectangle of a turned line is used for its centre, not its size.
    const double scale = std::sqrt(std::abs(painter->worldTransform().determinant()));
    const QSizeF size(line.width() * scale, line.height() * scale);
    const QPointF centre = mapped.center();
    runs->append(PdfTextRun{line.text(), centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                            size.height()});
}

// One line drawn with its box's top left at p (shifted within maxWidth for
// centre and right alignment); with an angle, rotated about p and centred on
// it along the reading direction; recorded in runs when given. Gives the
// laid-out size.
QSizeF drawText(QPainter* painter, QList<PdfTextRun>* runs, const QString& text, double size, bool bold, QRgb color,
                QPointF p, double maxWidth = 1'000'000, TextAlign align = TextAlign::left, double angle = 0)
{
    const SingleLineText line(text, SingleLineText::font(chartFamily, size, bold ? QFont::Bold : QFont::Normal), color,
                              maxWidth, Qt::LeftToRight, 1.15);
    if (angle != 0) {
        painter->save();
        painter->translate(p);
        painter->rotate(angle * 180 / std::numbers::pi);
        // After the translation and the turn, p is the origin and x runs along the reading
        // direction, so half the width to the left centres the line. recordRun has to come before
        // restore because it reads this transform.
        const QPointF topLeft(-line.width() / 2, 0);
        line.draw(painter, topLeft);
        recordRun(runs, painter, line, QRectF(topLeft, QSizeF(line.width(), line.height())));
        painter->restore();
    } else {
        double x = p.x();
        if (align == TextAlign::center) {
            x += (maxWidth - line.width()) / 2;
        } else if (align == TextAlign::right) {
            x += maxWidth - line.width();
        }
        line.draw(painter, QPointF(x, p.y()));
        recordRun(runs, painter, line, QRectF(QPointF(x, p.y()), QSizeF(line.width(), line.height())));
    }
    return QSizeF(line.width(), line.height());
}

// Undoes the sRGB curve for one channel from 0 to 255, giving linear light from 0 to 1.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(QRgb color)
{
    return 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
}

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Draws the scale, grid lines and labels, then the bars for a bar chart or, for the other kinds
// sent here, lines with dots. The value range is settled first, since yOf and the grid lines
// depend on it.
void paintAxes(QPainter* painter, QList<PdfTextRun>* runs, double W, double top, double bottom, const ChartBlock& chart,
               const ChartData& data, const QList<QRgb>& palette)
{
    double lo = 0;
    double hi = 0;
    bool any = false;
    for (const auto& row : data.values) {
        for (const auto& value : row) {
            if (value) {
                // The first value is compared with 0 rather than taken as it is, so the range
                // includes zero: 3 and 7 give 0 to 7. Without that the bars would have no zero
                // line to stand on.
                lo = any ? std::min(lo, *value) : std::min(0.0, *value);
                hi = any ? std::max(hi, *value) : std::max(0.0, *value);
                any = true;
            }
        }
    }
    if (!any) {
        lo = 0;
        hi = 1;
    }
    // Happens when the values are all zero; yOf would otherwise divide by zero.
    if (hi == lo) {
        hi = lo + 1;
    }
    const double step = chartNiceStep(hi - lo);
    // Both ends move outwards to whole steps. Values from -3 to 17 span 20, which gives a step of
    // 5 and a scale from -5 to 20.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;

    const double L = 34 + (isBlank(chart.yLabel) ? 0 : 14);
    const double T = top + 4;
    const double R = W - 8;
    // The floor of top + 30 leaves at least 26 units of height below T, so a very low chart does
    // not turn its scale upside down.
    const double B = std::max(top + 30, bottom - 16 - (isBlank(chart.xLabel) ? 0 : 13));
    const double h = B - T;
    const auto yOf = [&](double v) { return B - (v - lo) / (hi - lo) * h; };

    // The extra half step keeps the top line when repeated addition ends slightly above hi.
    for (double v = lo; v <= hi + step / 2; v += step) {
        const bool zero = v == 0;
        painter->setPen(QPen(QColor::fromRgba(zero ? zeroLine : gridLine), zero ? 1.0 : 0.7));
        painter->drawLine(QPointF(L, yOf(v)), QPointF(R, yOf(v)));
        drawText(painter, runs, chartTickLabel(v), 8, false, greyText, QPointF(L - 32, yOf(v) - 5), 28, TextAlign::right);
    }
    if (!isBlank(chart.yLabel)) {
        // The line is turned to read upwards, so its width limit is the plot's height.
        drawText(painter, runs, chart.yLabel.trimmed(), 9, false, greyText, QPointF(8, T + h / 2), h, TextAlign::left,
                 -std::numbers::pi / 2);
    }
    const qsizetype n = data.labels.size();
    // Each row of data gets a slot of equal width, which its label, its bars and its points share.
    const double o = n > 0 ? (R - L) / double(n) : R - L;
    for (qsizetype i = 0; i < n; ++i) {
        drawText(painter, runs, data.labels[i], 8.5, false, greyText, QPointF(L + double(i) * o, B + 3), o, TextAlign::center);
    }
    if (!isBlank(chart.xLabel)) {
        drawText(painter, runs, chart.xLabel.trimmed(), 9, false, greyText, QPointF(L, B + 16), R - L, TextAlign::center);
    }

    const qsizetype S = data.series.size();
    if (chart.kind == CreateChartKind::bar) {
        if (S == 0) {
            return;
        }
        const double g = 0.7 * o;
        const double d = g / double(S);
        painter->setPen(Qt::NoPen);
        for (qsizetype i = 0; i < n; ++i) {
            // The bars take 70% of the slot and are centred in it. With a slot of 100 and two
            // series, the first bar's share starts 15 in and is 35 wide, drawn 34 wide with half a
            // unit free on each side.
            const double a = L + double(i) * o + (o - g) / 2;
            // A row may hold fewer cells than the heading row has series, hence the second limit.
            for (qsizetype j = 0; j < S && j < data.values[i].size(); ++j) {
                const auto& value = data.values[i][j];
                if (!value) {
                    continue;
                }
                const double y0 = yOf(0);
                // A negative value lies below the zero line, so the two ends are sorted to keep
                // the rectangle's height positive.
                const double y1 = yOf(*value);
                painter->setBrush(QColor::fromRgba(palette[j % 8]));
                painter->drawRect(QRectF(QPointF(a + double(j) * d + 0.5, std::min(y0, y1)),
                                         QPointF(a + double(j) * d + d - 0.5, std::max(y0, y1))));
            }
        }
        return;
    }
    for (qsizetype j = 0; j < S; ++j) {
        const QColor color = QColor::fromRgba(palette[j % 8]);
        QPen pen(color, 2);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        QList<QPointF> points;
        QList<QPolygonF> pieces;
        QPolygonF piece;
        for (qsizetype i = 0; i < n; ++i) {
            // A missing value breaks the line instead of counting as zero: 4, empty, 6, 7 gives a
            // lone point and a separate line from 6 to 7.
            const auto value = j < data.values[i].size() ? data.values[i][j] : std::nullopt;
            if (!value) {
                if (!piece.isEmpty()) {
                    pieces.append(piece);
                    piece.clear();
                }
                continue;
            }
            const QPointF point(L + (double(i) + 0.5) * o, yOf(*value));
            piece.append(point);
            points.append(point);
        }
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        for (const QPolygonF& part : pieces) {
            // A piece of one point has no line to draw; its dot below still shows the value.
            if (part.size() > 1) {
                painter->drawPolyline(part);
            }
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        for (const QPointF& point : points) {
            painter->drawEllipse(point, 3, 3);
        }
    }
}

// Takes one slice from the first value column of each row; further columns are not drawn. A
// missing value becomes a slice of 0 and keeps its place, so slice i still matches label i and its
// colour in the legend.
void paintPie(QPainter* painter, QList<PdfTextRun>* runs, double W, double top, double bottom, const ChartData& data,
              const QList<QRgb>& palette)
{
    QList<double> slices;
    double total = 0;
    for (const auto& row : data.values) {
        const double value = !row.isEmpty() && row.first() ? *row.first() : 0;
        slices.append(value);
        total += value;
    }
    const double D = std::max(std::min(W - 16, bottom - top), 10.0);
    const QRectF square((W - D) / 2, top + (bottom - top - D) / 2, D, D);
    // With nothing to share out, an empty ring stands in for the pie and the division by total is
    // avoided.
    if (!(total > 0)) {
        painter->setPen(QPen(QColor::fromRgba(gridLine), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(square);
        return;
    }
    const QPointF centre = square.center();
    // Twelve o'clock, as y runs downwards on screen.
    double start = -std::numbers::pi / 2;
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const double share = slices[i] / total;
        const double sweep = share * 2 * std::numbers::pi;
        if (!(sweep > 0)) {
            continue;
        }
        const QRgb color = palette[i % 8];
        QPainterPath wedge;
        wedge.moveTo(centre);
        // Qt counts degrees anticlockwise from three o'clock; the pie runs
        // clockwise on screen.
        wedge.arcTo(square, -start * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
        wedge.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(color));
        painter->drawPath(wedge);
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(wedge);
        // Slices under 6% get no figure, as there is little room for one. The text sits at 0.32 of
        // the diameter from the centre, about two thirds of the way to the rim.
        if (share >= 0.06) {
            const double middle = start + sweep / 2;
            const QPointF at = centre + QPointF(std::cos(middle), std::sin(middle)) * (0.32 * D);
            // Dark text on light slices, white on the others: 0xFFD4D4D8 has a luminance of about
            // 0.66 and gets dark text.
            const QRgb text = relativeLuminance(color) > 0.5 ? titleColor : 0xFFFFFFFF;
            drawText(painter, runs, QString::number(std::lround(share * 100)) + QLatin1Char('%'), 9, true, text,
                     at + QPointF(-15, -5), 30, TextAlign::center);
        }
        start += sweep;
    }
}

// A quote opens a quoted cell only as its first character; inside, the separator is plain text and
// a doubled quote stands for one. With a comma as separator, "1,5",x gives 1,5 and x. A line
// ending in a separator gives an empty last cell.
QStringList splitPasteLine(const QString& line, QChar separator)
{
    QStringList cells;
    QString buffer;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    buffer.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                buffer.append(c);
            }
        } else if (c == QLatin1Char('"') && buffer.isEmpty()) {
            quoted = true;
        } else if (c == separator) {
            cells.append(buffer);
            buffer.clear();
        } else {
            buffer.append(c);
        }
    }
    cells.append(buffer);
    return cells;
}

} // namespace

// Row 0 of the grid holds the series names and column 0 the row labels, so values[i][j] comes from
// cells[i + 1][j + 1]. badCells keeps the grid's own row and column numbers. An empty cell is
// missing but not bad.
ChartData ChartData::of(const ChartBlock& chart)
{
    ChartData data;
    const CreateGrid& cells = chart.cells;
    for (qsizetype r = 1; r < cells.size(); ++r) {
        QList<std::optional<double>> row;
        for (qsizetype c = 1; c < cells[r].size(); ++c) {
            const QString text = cells[r][c].trimmed();
            if (text.isEmpty()) {
                row.append(std::nullopt);
                continue;
            }
            const std::optional<double> value = parseNumber(text);
            // Numbers beyond 1e12 either way are refused, as are negative ones in a pie, where a
            // slice cannot have a negative angle.
            if (value && std::abs(*value) <= 1e12 && !(chart.kind == CreateChartKind::pie && *value < 0)) {
                row.append(value);
            } else {
                row.append(std::nullopt);
                data.badCells.insert({int(r), int(c)});
            }
        }
        data.values.append(row);
        data.labels.append(cells[r].value(0).trimmed());
    }
    if (!cells.isEmpty()) {
        for (qsizetype c = 1; c < cells[0].size(); ++c) {
            const QString name = cells[0][c].trimmed();
            data.series.append(name.isEmpty() ? QString::number(c) : name);
        }
    }
    return data;
}

// The painting code picks colours with an index modulo 8, so every palette needs at least eight
// entries. An index out of range takes the nearest palette.
const QList<QRgb>& chartPalette(int index)
{
    static const QList<QList<QRgb>> palettes{
        {0xFF2F55E8, 0xFFFF5B1A, 0xFF1F6B45, 0xFF7A4FD0, 0xFFD93A3F, 0xFF0E8FA3, 0xFFB8860B, 0xFF111111},
        {0xFF0072B2, 0xFFE69F00, 0xFF009E73, 0xFFCC79A7, 0xFF56B4E9, 0xFFD55E00, 0xFF5F6368, 0xFF111111},
        {0xFF08306B, 0xFF2171B5, 0xFF6BAED6, 0xFF9ECAE1, 0xFF3F3F46, 0xFF71717A, 0xFFA1A1AA, 0xFFD4D4D8}};
    return palettes[std::clamp(index, 0, 2)];
}

// Aims at about five steps and rounds each up to 1, 2, 5 or 10 times a power of ten. A range of 23
// gives 4.6 and so 5; a range of 0.7 gives 0.14 and so 0.2. A range that is zero, negative or not
// a number gives 1.
double chartNiceStep(double range)
{
    if (!(range > 0)) {
        return 1;
    }
    const double e = std::floor(std::log10(range / 5));
    const double p = std::pow(10.0, e);
    const double f = range / 5 / p;
    const double m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return m * p;
}

QString chartTickLabel(double v)
{
    if (v == std::trunc(v) && (v == 0 || std::abs(v) < 1e9)) {
        return QString::number(qint64(v));
    }
    // Larger values get fewer decimals so that the label stays short: 0.25 stays 0.25, 12.5 stays
    // 12.5 and 123.4 becomes 123.
    const int decimals = std::abs(v) >= 100 ? 0 : std::abs(v) >= 10 ? 1 : 2;
    return QString::number(v, 'f', decimals);
}

void paintChart(QPainter* painter, QSizeF size, const ChartBlock& chart, QList<PdfTextRun>* runs)
{
    const double W = size.width();
    const double H = size.height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps a clip the caller has set. recordRun tests against the same clip, so text
    // outside the chart is not recorded.
    painter->setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip);
    const ChartData data = ChartData::of(chart);
    const QList<QRgb>& palette = chartPalette(chart.palette);

    double top = 4;
    if (!isBlank(chart.title)) {
        const QSizeF title = drawText(painter, runs, chart.title.trimmed(), 13, true, titleColor, QPointF(4, 4), W - 8,
                                      TextAlign::center);
        top = 4 + title.height() + 6;
    }
    QStringList entries = data.series;
    // A pie's colours stand for rows, not series, so its legend lists the row labels and numbers
    // the unnamed ones from 1.
    if (chart.kind == CreateChartKind::pie) {
        entries = data.labels;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].isEmpty()) {
                entries[i] = QString::number(i + 1);
            }
        }
    }
    double bottom = H - 4;
    if (chart.showLegend && !entries.isEmpty()) {
        const double s = (W - 8) / double(entries.size());
        const double textWidth = std::max(s - 18, 10.0);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const double x = 4 + double(i) * s;
            painter->fillRect(QRectF(x, bottom - 10, 9, 9), QColor::fromRgba(palette[i % 8]));
            drawText(painter, runs, entries[i], 9, false, greyText, QPointF(x + 13, bottom - 11), textWidth);
        }
        bottom -= 22;
    }
    if (chart.kind == CreateChartKind::pie) {
        paintPie(painter, runs, W, top, bottom, data, palette);
    } else {
        paintAxes(painter, runs, W, top, bottom, chart, data, palette);
    }
    painter->restore();
}

// Gives a rectangular grid within the chart's limits, or an empty one when the text has no line
// with content. Line ends are made uniform first, and lines are split before quotes are read, so a
// quoted cell ends with its line.
CreateGrid parseChartPaste(const QString& text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines.append(line);
        }
    }
    if (lines.isEmpty()) {
        return {};
    }
    // One tab anywhere makes the tab the separator for all lines, so commas inside copied cells
    // stay text.
    const bool tabs = std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.contains(QLatin1Char('\t')); });
    const QChar separator = tabs ? QLatin1Char('\t') : QLatin1Char(',');
    lines = lines.mid(0, ChartBlock::maxRows);
    CreateGrid grid;
    qsizetype width = 0;
    for (const QString& line : lines) {
        QStringList cells = splitPasteLine(line, separator).mid(0, ChartBlock::maxColumns);
        width = std::max(width, cells.size());
        grid.append(cells);
    }
    for (QStringList& row : grid) {
        // Short rows are filled up because pasteIntoGrid takes the width of the paste from its
        // first row.
        while (row.size() < width) {
            row.append(QString());
        }
        for (QString& cell : row) {
            cell.truncate(ChartBlock::maxCellLength);
        }
    }
    return grid;
}

CreateGrid pasteIntoGrid(const CreateGrid& cells, const CreateGrid& paste, int column, int row)
{
    if (paste.isEmpty()) {
        return cells;
    }
    // A paste at the top left corner replaces the whole grid, provided it has at least two rows
    // and two columns; a smaller one leaves the grid as it is. chartCells takes JSON, so the rows
    // are rebuilt as arrays of strings.
    if (row == 0 && column == 0) {
        if (paste.size() < 2 || paste.first().size() < 2) {
            return cells;
        }
        QList<OrderedJson> rows;
        for (const QStringList& line : paste) {
            QList<OrderedJson> items;
            for (const QString& cell : line) {
                items.append(OrderedJson::string(cell));
            }
            rows.append(OrderedJson::array(items));
        }
        return chartCells(OrderedJson::array(rows));
    }
    const int currentRows = int(cells.size());
    const int currentColumns = cells.isEmpty() ? 0 : int(cells.first().size());
    // The grid grows to fit the paste up to the chart's limits: two by two cells pasted at row 2,
    // column 2 of a three by three grid make it four by four.
    const int columns = std::min(ChartBlock::maxColumns, std::max(currentColumns, column + int(paste.first().size())));
    const int rows = std::min(ChartBlock::maxRows, std::max(currentRows, row + int(paste.size())));
    CreateGrid grid = TableBlock::empty(rows, columns);
    for (int r = 0; r < currentRows && r < rows; ++r) {
        for (int c = 0; c < columns && c < cells[r].size(); ++c) {
            grid[r][c] = cells[r][c];
        }
    }
    for (int i = 0; i < paste.size(); ++i) {
        for (int j = 0; j < paste[i].size(); ++j) {
            const int r = row + i;
            const int c = column + j;
            // Cells that fall beyond the limits are dropped. Empty pasted cells do overwrite what
            // was there.
            if (r >= 0 && r < rows && c >= 0 && c < columns) {
                grid[r][c] = paste[i][j];
            }
        }
    }
    return grid;
}

} // namespace orvel
