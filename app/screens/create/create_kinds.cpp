/*
 * Maps a document block to its kind, and a kind to its internal name, its translated label and its
 * drawn icon. createKindOf turns the block's content type into the enum value that the other
 * functions switch on. createBlockSummary falls back to the label when a block has no text of its
 * own, and createInsertKind uses the same labels as starting text. Icons are vector drawings made
 * by paintCreateKindIcon, which createKindIcon renders into a pixmap for buttons and rows.
 */
#include "screens/create/create_kinds.h"

#include "l10n/app_localizations.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvel {

// The visitor has one overload per content type and no catch-all, so a new type in the variant
// does not compile until it is given a kind here.
CreateBlockKind createKindOf(const CreateBlock& block)
{
    struct Visitor {
        CreateBlockKind operator()(const HeadingBlock&) const { return CreateBlockKind::heading; }
        CreateBlockKind operator()(const TextBlock&) const { return CreateBlockKind::text; }
        CreateBlockKind operator()(const PhotoBlock&) const { return CreateBlockKind::photo; }
        CreateBlockKind operator()(const TableBlock&) const { return CreateBlockKind::table; }
        CreateBlockKind operator()(const ChartBlock&) const { return CreateBlockKind::chart; }
        CreateBlockKind operator()(const SpacerBlock&) const { return CreateBlockKind::spacer; }
        CreateBlockKind operator()(const DividerBlock&) const { return CreateBlockKind::divider; }
        CreateBlockKind operator()(const PageBreakBlock&) const { return CreateBlockKind::pageBreak; }
    };
    return std::visit(Visitor{}, block.content);
}

// These names are not translated: the palette builds object names from them, such as
// "create-add-divider", so changing one changes how its tile is found. A value outside the enum
// gives an empty string.
QString createKindName(CreateBlockKind kind)
{
    switch (kind) {
    case CreateBlockKind::heading: return QStringLiteral("heading");
    case CreateBlockKind::text: return QStringLiteral("text");
    case CreateBlockKind::photo: return QStringLiteral("photo");
    case CreateBlockKind::table: return QStringLiteral("table");
    case CreateBlockKind::chart: return QStringLiteral("chart");
    case CreateBlockKind::divider: return QStringLiteral("divider");
    case CreateBlockKind::pageBreak: return QStringLiteral("pageBreak");
    case CreateBlockKind::spacer: return QStringLiteral("spacer");
    }
    return {};
}

QString createKindLabel(const AppLocalizations& l10n, CreateBlockKind kind)
{
    switch (kind) {
    case CreateBlockKind::heading: return l10n.createBlockHeading();
    case CreateBlockKind::text: return l10n.createBlockText();
    case CreateBlockKind::photo: return l10n.createBlockPhoto();
    case CreateBlockKind::table: return l10n.createBlockTable();
    case CreateBlockKind::chart: return l10n.createBlockChart();
    case CreateBlockKind::divider: return l10n.createBlockDivider();
    case CreateBlockKind::pageBreak: return l10n.createBlockPageBreak();
    case CreateBlockKind::spacer: return l10n.createBlockSpacer();
    }
    return {};
}

// Dividers, page breaks and spacers match none of the branches, so their source stays empty and
// they get the kind's label.
QString createBlockSummary(const AppLocalizations& l10n, const CreateBlock& block)
{
    QString source;
    if (const auto* h = block.as<HeadingBlock>()) {
        source = h->text;
    } else if (const auto* t = block.as<TextBlock>()) {
        source = t->text;
    } else if (const auto* p = block.as<PhotoBlock>()) {
        source = p->caption;
    } else if (const auto* table = block.as<TableBlock>()) {
        // Both the row list and the first row can be empty, so each is tested before the first
        // cell is read.
        source = table->cells.isEmpty() || table->cells.first().isEmpty() ? QString() : table->cells.first().first();
    } else if (const auto* c = block.as<ChartBlock>()) {
        source = c->title;
    }
    // The outer trim drops leading blank lines before the first line is taken, and the second
    // drops spaces left at that line's end: "\n Totals \nMarch" becomes "Totals".
    const QString line = source.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty()) {
        return createKindLabel(l10n, createKindOf(block));
    }
    // A line of 28 characters stays whole, while one of 29 is cut to 28 and the ellipsis added,
    // giving 29 in all.
    return line.size() <= 28 ? line : line.left(28) + QStringLiteral("…");
}

// Headings and texts start with their own label as text, and a chart with the name of series 1.
// Other kinds pass an empty string. The controller is used unchecked, so callers test it first.
void createInsertKind(const AppLocalizations& l10n, CreateEditorController* controller, CreateBlockKind kind)
{
    QString text;
    if (kind == CreateBlockKind::heading || kind == CreateBlockKind::text) {
        text = createKindLabel(l10n, kind);
    } else if (kind == CreateBlockKind::chart) {
        text = l10n.createChartSeries(1);
    }
    controller->insert(kind, text);
}

// Shapes are laid out on a grid 24 units wide that is scaled to the rectangle's width on both
// axes, so the rectangle should be square. At a width of 48 one unit is 2 pixels and at(12, 5)
// lies 24 right and 10 down from the corner.
void paintCreateKindIcon(QPainter& painter, CreateBlockKind kind, const QRectF& r, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = r.width() / 24;
    const auto at = [&](double x, double y) { return QPointF(r.left() + x * u, r.top() + y * u); };
    // Lines are 2 units thick but at least 1.5, so icons narrower than 18 stay readable: at 12 the
    // scaled width would be only 1.
    QPen pen(color, std::max(1.5, 2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case CreateBlockKind::heading:
        painter.drawLine(at(5, 5), at(19, 5));
        painter.drawLine(at(12, 5), at(12, 20));
        break;
    case CreateBlockKind::text:
        for (double y : {6.0, 10.0, 14.0}) {
            painter.drawLine(at(4, y), at(20, y));
        }
        painter.drawLine(at(4, 18), at(14, 18));
        break;
    case CreateBlockKind::photo:
        painter.drawRoundedRect(QRectF(at(3, 5), at(21, 19)), 2 * u, 2 * u);
        painter.drawPolyline(QPolygonF({at(5, 17), at(10, 11), at(14, 15), at(16, 13), at(20, 17)}));
        painter.drawEllipse(at(16, 9), 1.3 * u, 1.3 * u);
        break;
    case CreateBlockKind::table:
        painter.drawRect(QRectF(at(3, 5), at(21, 19)));
        painter.drawLine(at(3, 10), at(21, 10));
        painter.drawLine(at(3, 14.5), at(21, 14.5));
        painter.drawLine(at(9, 5), at(9, 19));
        painter.drawLine(at(15, 5), at(15, 19));
        break;
    case CreateBlockKind::chart:
        painter.drawLine(at(4, 20), at(20, 20));
        // The brush is set after the base line so that the bars are filled; the restore at the end
        // removes it again.
        painter.setBrush(color);
        painter.drawRect(QRectF(at(6, 12), at(8.5, 20)));
        painter.drawRect(QRectF(at(11, 6), at(13.5, 20)));
        painter.drawRect(QRectF(at(16, 10), at(18.5, 20)));
        break;
    case CreateBlockKind::divider: painter.drawLine(at(3, 12), at(21, 12)); break;
    case CreateBlockKind::pageBreak:
        painter.drawPolyline(QPolygonF({at(5, 9), at(5, 4), at(19, 4), at(19, 9)}));
        painter.drawPolyline(QPolygonF({at(5, 15), at(5, 20), at(19, 20), at(19, 15)}));
        // The style changes only after both page edges are drawn, which leaves them solid and the
        // break between them dotted.
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(at(3, 12), at(21, 12));
        break;
    case CreateBlockKind::spacer:
        painter.drawLine(at(12, 4), at(12, 20));
        painter.drawPolyline(QPolygonF({at(9, 7), at(12, 4), at(15, 7)}));
        painter.drawPolyline(QPolygonF({at(9, 17), at(12, 20), at(15, 17)}));
        break;
    }
    painter.restore();
}

QLabel* createCaptionLabel(const QString& text)
{
    auto* label = new PlainLabel(kit::upperCased(nullptr, text));
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLabel* createDialogTitle(const QString& text)
{
    auto* title = new PlainLabel(text);
    title->setObjectName(QStringLiteral("orvelDialogTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    return title;
}

// The pixmap has twice the pixels in each direction and a device pixel ratio of 2, so it stays
// sharp on dense screens while drawing still uses logical sizes: size 20 gives 40 by 40 pixels
// painted through a 20 by 20 rectangle.
QIcon createKindIcon(CreateBlockKind kind, const QColor& color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCreateKindIcon(painter, kind, QRectF(0, 0, size, size), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace orvel
