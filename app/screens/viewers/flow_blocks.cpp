#include "screens/viewers/flow_blocks.h"

#include "core/app_exception.h"
#include "services/image/picture_reader.h"
#include "services/office/text_document.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr double headingSizes[] = {27, 23, 20, 18, 17, 16};
constexpr double minimumTableColumn = 130;
constexpr double listIndent = 18;
constexpr double markerColumn = 24;
constexpr double imageCornerRadius = 4;

double baseSizeOf(const FlowParagraph& paragraph, bool compact, double scale)
{
    const double base = paragraph.heading >= 1 && paragraph.heading <= 6 ? headingSizes[paragraph.heading - 1]
                        : compact                                        ? 14.0
                                                                         : 16.0;
    return base * scale;
}

Qt::LayoutDirection directionOfParagraph(const FlowParagraph& paragraph)
{
    if (paragraph.rightToLeft.value_or(false)) {
        return Qt::RightToLeft;
    }
    if (const std::optional<TextDirection> own = directionOfText(paragraph.plainText())) {
        return *own == TextDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    }
    return Qt::LayoutDirectionAuto;
}

// A table's direction: its own where it says one, else that of the first
// paragraph of its cells that says one (an RTF table knows its direction
// from its paragraphs), else that of its words' first strong letter.
Qt::LayoutDirection directionOfTable(const FlowTable& table)
{
    std::optional<bool> rightToLeft = table.rightToLeft;
    for (qsizetype r = 0; !rightToLeft && r < table.rows.size(); ++r) {
        for (const FlowTableCell& cell : table.rows.at(r)) {
            for (const FlowParagraph& paragraph : cell.paragraphs) {
                if (!rightToLeft) {
                    rightToLeft = paragraph.rightToLeft;
                }
            }
        }
    }
    if (rightToLeft) {
        return *rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    }
    const std::optional<TextDirection> own = directionOfText(table.plainText());
    return !own ? Qt::LayoutDirectionAuto : *own == TextDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

// Text as the text document keeps it, one unit for one: a line break
// inside a paragraph is a line separator, not a new block.
QString documentText(QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

int imageCounter = 0;

// The picture with its corners cut round (radius in the picture's pixels),
// transparent outside them.
QImage withRoundCorners(const QImage& picture, double radius)
{
    QImage rounded(picture.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(picture));
    painter.drawRoundedRect(QRectF(rounded.rect()), radius, radius);
    painter.end();
    return rounded;
}

} // namespace

QString flowSearchText(const FlowBlock& block)
{
    if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
        return paragraph->plainText();
    }
    if (const auto* table = std::get_if<FlowTable>(&block)) {
        return table->plainText();
    }
    return {};
}

FlowBlockPlace appendFlowParagraph(QTextCursor& cursor, const FlowParagraph& paragraph, const FlowBlockStyle& style,
                                   bool compact, double scale)
{
    const double base = baseSizeOf(paragraph, compact, scale);
    const bool heading = paragraph.heading > 0;
    QTextBlockFormat block;
    block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    block.setTopMargin(heading ? (compact ? 6 : 14) : 0);
    block.setBottomMargin(compact ? 4 : heading ? 6 : 10);
    block.setLayoutDirection(directionOfParagraph(paragraph));
    block.setAlignment(paragraph.centered ? Qt::AlignHCenter : Qt::AlignLeading);
    QTextCharFormat plain;
    plain.setFontFamilies({style.family});
    plain.setForeground(style.ink);
    plain.setFontPointSize(base * 0.75);
    plain.setFontWeight(heading ? QFont::Bold : QFont::Normal);
    const bool listed = paragraph.kind != FlowListKind::none;
    const QString marker = listed ? paragraph.marker.value_or(QString()) : QString();
    if (listed) {
        // The marker hangs in a column before the text, on the start side (the
        // margins are physical sides, the first line's indent is not); the tab
        // after it stops at the column's end (stops count from the line's
        // start, where the marker stands). A marker wider than the column
        // pushes the text on by a space, never out to the default stops.
        const bool rightToLeft = directionOfParagraph(paragraph) == Qt::RightToLeft;
        const double indent = listIndent * std::max(0, paragraph.level) + markerColumn;
        if (rightToLeft) {
            block.setRightMargin(indent);
        } else {
            block.setLeftMargin(indent);
        }
        block.setTextIndent(-markerColumn);
        const QFontMetricsF metrics(plain.font());
        const double stop = std::max(markerColumn, std::ceil(metrics.horizontalAdvance(marker + QLatin1Char(' '))));
        // Right to left the layout mirrors a stop's kind; a right stop there is a left one here.
        block.setTabPositions({QTextOption::Tab(stop, rightToLeft ? QTextOption::RightTab : QTextOption::LeftTab)});
    }
    cursor.setBlockFormat(block);
    if (listed) {
        cursor.insertText(marker + QLatin1Char('\t'), plain);
    }
    FlowBlockPlace place;
    place.position = cursor.position();
    int length = 0;
    for (const FlowSpan& span : paragraph.spans) {
        QTextCharFormat format = plain;
        double size = base;
        if (!heading && span.size) {
            size = base * std::clamp(*span.size / 11.0, 0.75, 2.4);
        }
        // Point sizes: the document is drawn at 96 per inch.
        format.setFontPointSize(size * 0.75);
        format.setFontWeight(span.bold || heading ? QFont::Bold : QFont::Normal);
        format.setFontItalic(span.italic);
        format.setFontUnderline(span.underline);
        const QString text = documentText(span.text);
        cursor.insertText(text, format);
        length += int(text.size());
    }
    if (length == 0) {
        // An empty paragraph keeps one line's height.
        cursor.insertText(QStringLiteral(" "), plain);
    }
    place.segments.append({0, place.position, length});
    return place;
}

QList<FlowBlockPlace> appendFlowBlocks(QTextCursor& cursor, const QList<FlowBlock>& blocks, const FlowBlockStyle& style,
                                       bool compact)
{
    QList<FlowBlockPlace> places;
    places.reserve(blocks.size());
    // The first block goes into the cursor's block while that is still empty.
    bool first = cursor.block().length() <= 1;
    for (const FlowBlock& block : blocks) {
        if (!first) {
            cursor.insertBlock();
        }
        first = false;
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            places.append(appendFlowParagraph(cursor, *paragraph, style, compact));
            continue;
        }
        if (const auto* table = std::get_if<FlowTable>(&block)) {
            FlowBlockPlace place;
            place.position = cursor.position();
            const int columns = std::max(table->columnCount(), 1);
            const int rows = std::max<int>(int(table->rows.size()), 1);
            QTextTableFormat format = flowTableFormat(style.border, 8, 12);
            format.setBorderCollapse(true);
            const Qt::LayoutDirection direction = directionOfTable(*table);
            format.setLayoutDirection(direction);
            // Qt lays a table's columns out from the left whatever its
            // direction: right to left each cell goes into the mirrored column.
            const bool mirrored = direction == Qt::RightToLeft;
            // Columns that keep their 130 in the full column share the width the
            // view gives (fixed widths would not see the borders and padding,
            // nor a narrower window, and the reader would scroll sideways for a
            // few pixels); more columns stay 130 wide and the table is wider.
            QList<QTextLength> widths;
            const bool shares = style.columnWidth / columns >= minimumTableColumn;
            if (shares) {
                format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            }
            for (int c = 0; c < columns; ++c) {
                widths << (shares ? QTextLength(QTextLength::PercentageLength, 100.0 / columns)
                                  : QTextLength(QTextLength::FixedLength, minimumTableColumn));
            }
            format.setColumnWidthConstraints(widths);
            QTextTable* grid = cursor.insertTable(rows, columns, format);
            int plainOffset = 0;
            for (int r = 0; r < table->rows.size(); ++r) {
                const QList<FlowTableCell>& cells = table->rows.at(r);
                int column = 0;
                for (int k = 0; k < cells.size(); ++k) {
                    const FlowTableCell& cell = cells.at(k);
                    const int span = std::max(1, cell.span);
                    if (column >= columns) {
                        break;
                    }
                    const int shown =
                        mirrored ? std::max(0, columns - column - std::min(span, columns - column)) : column;
                    if (span > 1 && column + span <= columns) {
                        grid->mergeCells(r, shown, 1, span);
                    }
                    QTextCursor inCell = grid->cellAt(r, shown).firstCursorPosition();
                    for (int p = 0; p < cell.paragraphs.size(); ++p) {
                        if (p > 0) {
                            inCell.insertBlock();
                            plainOffset += 1; // the line feed between a cell's paragraphs
                        }
                        FlowBlockPlace piece = appendFlowParagraph(inCell, cell.paragraphs.at(p), style, true);
                        for (FlowTextSegment segment : piece.segments) {
                            segment.plainOffset += plainOffset;
                            place.segments.append(segment);
                        }
                        plainOffset += int(cell.paragraphs.at(p).plainText().size());
                    }
                    if (k + 1 < cells.size()) {
                        plainOffset += 1; // the tab between cells
                    }
                    column += span;
                }
                plainOffset += 1; // the line feed between rows
            }
            cursor = grid->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
            places.append(place);
            continue;
        }
        const auto& image = std::get<FlowImage>(block);
        FlowBlockPlace place;
        place.position = cursor.position();
        const double width = std::min(image.width.value_or(std::min(style.columnWidth, 480.0)), style.columnWidth);
        const int decodeWidth = std::clamp(int(std::lround(width * style.devicePixelRatio)), 32, 2048);
        QImage decoded;
        try {
            // A document's picture is as hostile as any file.
            decoded = decodePicture(image.bytes, PictureRequest::atMostWide(decodeWidth));
        } catch (const AppException&) {
        }
        if (!decoded.isNull() && width > 0) {
            decoded = decoded.scaledToWidth(decodeWidth, Qt::SmoothTransformation);
            decoded = withRoundCorners(decoded, imageCornerRadius * decoded.width() / width);
            const QUrl name(QStringLiteral("orvel-flow-image:%1").arg(++imageCounter));
            cursor.document()->addResource(QTextDocument::ImageResource, name, decoded);
            QTextImageFormat format;
            format.setName(name.toString());
            format.setWidth(width);
            format.setHeight(width * decoded.height() / std::max(1, decoded.width()));
            QTextBlockFormat holder;
            holder.setBottomMargin(12);
            cursor.setBlockFormat(holder);
            cursor.insertImage(format);
        }
        places.append(place);
    }
    return places;
}

QList<std::pair<int, int>> flowHitRanges(const FlowBlockPlace& place, int start, int end)
{
    QList<std::pair<int, int>> ranges;
    for (const FlowTextSegment& segment : place.segments) {
        const int from = std::max(start, segment.plainOffset);
        const int to = std::min(end, segment.plainOffset + segment.length);
        if (from < to) {
            ranges.append({segment.position + from - segment.plainOffset, segment.position + to - segment.plainOffset});
        }
    }
    return ranges;
}

QTextTableFormat flowTableFormat(const QColor& border, double padding, double bottom)
{
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderBrush(border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellSpacing(0);
    format.setCellPadding(padding);
    format.setBottomMargin(bottom);
    return format;
}

} // namespace orvel
