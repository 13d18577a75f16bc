/*
 * Implements the markup objects that sit on a page (ink, shape, text, image, table, link and
 * unknown) and the names of their enums. Objects are handed out as shared pointers to const: an
 * edit clones the object, changes the clone and returns it, so whoever holds the old pointer still
 * sees the old state. Ink points and line ends are stored relative to the object's rect, which
 * lets a new rect move and scale them without touching them. Each equals first checks the concrete
 * type, then the shared base fields, then its own fields.
 */
#include "services/markup/markup_objects.h"

#include "core/enum_names.h"

#include <QHash>

#include <array>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Each table serves both toString and the matching fromString, so changing a string here also
// changes which names are accepted when reading. A new enum value needs its entry here to have a
// name.
constexpr auto shapeKindNames = enumNames<ShapeKind>({
    {ShapeKind::line, "line"}, {ShapeKind::arrow, "arrow"}, {ShapeKind::rectangle, "rectangle"},
    {ShapeKind::ellipse, "ellipse"},
});
constexpr auto linkKindNames = enumNames<LinkKind>({
    {LinkKind::web, "web"}, {LinkKind::email, "email"}, {LinkKind::phone, "phone"}, {LinkKind::page, "page"},
});
constexpr auto linkStyleNames = enumNames<LinkStyle>({
    {LinkStyle::none, "none"}, {LinkStyle::underline, "underline"}, {LinkStyle::highlight, "highlight"},
});
constexpr auto alignNames = enumNames<MarkupTextAlign>({
    {MarkupTextAlign::start, "start"}, {MarkupTextAlign::center, "center"}, {MarkupTextAlign::end, "end"},
});
constexpr auto handleNames = enumNames<MarkupHandle>({
    {MarkupHandle::topLeft, "topLeft"}, {MarkupHandle::top, "top"}, {MarkupHandle::topRight, "topRight"},
    {MarkupHandle::right, "right"}, {MarkupHandle::bottomRight, "bottomRight"}, {MarkupHandle::bottom, "bottom"},
    {MarkupHandle::bottomLeft, "bottomLeft"}, {MarkupHandle::left, "left"}, {MarkupHandle::lineStart, "lineStart"},
    {MarkupHandle::lineEnd, "lineEnd"}, {MarkupHandle::rotate, "rotate"},
});

} // namespace

QString toString(ShapeKind value) { return shapeKindNames.toString(value); }
QString toString(LinkKind value) { return linkKindNames.toString(value); }
QString toString(LinkStyle value) { return linkStyleNames.toString(value); }
QString toString(MarkupTextAlign value) { return alignNames.toString(value); }
QString toString(MarkupHandle value) { return handleNames.toString(value); }
std::optional<ShapeKind> shapeKindFromString(const QString& name) { return shapeKindNames.fromString(name); }
std::optional<LinkKind> linkKindFromString(const QString& name) { return linkKindNames.fromString(name); }
std::optional<LinkStyle> linkStyleFromString(const QString& name) { return linkStyleNames.fromString(name); }
std::optional<MarkupTextAlign> markupTextAlignFromString(const QString& name)
{
    return alignNames.fromString(name);
}

// Starts from a full copy and overwrites only the fields that are set in the changes. An empty
// optional means "keep", so it cannot also mean "remove the background"; noBackground does that,
// and it wins when both are set.
MarkupTextStyle MarkupTextStyle::copyWith(const Changes& c) const
{
    MarkupTextStyle s = *this;
    if (c.fontId) {
        s.fontId = *c.fontId;
    }
    if (c.size) {
        s.size = *c.size;
    }
    if (c.bold) {
        s.bold = *c.bold;
    }
    if (c.italic) {
        s.italic = *c.italic;
    }
    if (c.color) {
        s.color = *c.color;
    }
    if (c.align) {
        s.align = *c.align;
    }
    if (c.noBackground) {
        s.background.reset();
    } else if (c.background) {
        s.background = c.background;
    }
    return s;
}

// Hashes whether a background exists as well as its colour, so that no background and a background
// of colour 0 do not feed the same input to the hash. Equal styles must hash equally, so a field
// added here must also take part in the comparison.
size_t qHash(const MarkupTextStyle& s, size_t seed)
{
    return qHashMulti(seed, s.fontId, s.size, s.bold, s.italic, s.color, int(s.align), s.background.has_value(),
                      s.background.value_or(0));
}

// Compares the fields shared by all kinds; the derived versions call this and add their own.
// Rotation is compared exactly, without a tolerance.
bool MarkupObject::equals(const MarkupObject& other) const
{
    return kind() == other.kind() && id == other.id && page == other.page && rect == other.rect &&
           rotation == other.rotation;
}

// Two null pointers count as the same and one null never equals an object. The pointer test comes
// first, so an edit that returned the same object is recognised without comparing fields.
bool sameMarkup(const MarkupObjectPtr& a, const MarkupObjectPtr& b)
{
    if (a == b) {
        return true;
    }
    return a && b && a->equals(*b);
}

// ---- ink

InkMarkup::InkMarkup(QString id, int page, MarkupRect rect, quint32 color, double width, bool highlighter,
                     QList<QPointF> points)
    : MarkupObject(std::move(id), page, rect), color(color), width(width), highlighter(highlighter),
      points(std::move(points))
{
}

// Turns a stroke in page coordinates into an object whose rect encloses it and whose points are
// fractions of that rect. toStroke does the reverse.
std::shared_ptr<const InkMarkup> InkMarkup::fromStroke(QString id, int page, const InkStroke& stroke, double aspect)
{
    // value(0) gives a default point when the list is empty, where at(0) would be out of range.
    // The bounds then start from the first real point, not from an arbitrary limit.
    double minX = stroke.points.value(0).x(), maxX = minX;
    double minY = stroke.points.value(0).y(), maxY = minY;
    for (const QPointF& p : stroke.points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // The box grows by half the pen width plus a small margin, so the drawn edge lies inside it.
    // The margin also keeps the box from having zero size for a single dot, which the division
    // below relies on. Vertical values are scaled by aspect because x and y are fractions of
    // different page sides.
    const double m = stroke.width / 2 + 0.004;
    const MarkupRect box{minX - m, minY - m * aspect, maxX + m, maxY + m * aspect};
    QList<QPointF> rel;
    rel.reserve(stroke.points.size());
    for (const QPointF& p : stroke.points) {
        // With a width of 0.01, m is 0.009; a lone point at x 0.5 gets a box from 0.491 to 0.509
        // and a relative x of 0.5.
        rel.append({(p.x() - box.left) / box.width(), (p.y() - box.top) / box.height()});
    }
    return std::make_shared<const InkMarkup>(std::move(id), page, box, stroke.color, stroke.width, stroke.highlighter,
                                             std::move(rel));
}

// Maps the relative points through the current rect, so a stroke whose rect was changed comes back
// moved or stretched. The pen width is passed on unscaled.
InkStroke InkMarkup::toStroke() const
{
    InkStroke s;
    s.color = color;
    s.width = width;
    s.highlighter = highlighter;
    s.points.reserve(points.size());
    for (const QPointF& p : points) {
        s.points.append({rect.left + p.x() * rect.width(), rect.top + p.y() * rect.height()});
    }
    return s;
}

std::shared_ptr<const InkMarkup> InkMarkup::copyWith(std::optional<MarkupRect> r) const
{
    // The clone is made non-const so that it can be edited here; it becomes const on return.
    auto copy = std::make_shared<InkMarkup>(*this);
    if (r) {
        copy->rect = *r;
    }
    return copy;
}

// The cast gives null for another concrete type, which ends the comparison before any ink field is
// read.
bool InkMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<InkMarkup>();
    return o && MarkupObject::equals(other) && color == o->color && width == o->width &&
           highlighter == o->highlighter && points == o->points;
}

// ---- shape

ShapeMarkup::ShapeMarkup(QString id, int page, MarkupRect rect, ShapeKind shapeKind, quint32 strokeColor,
                         double strokeWidth, std::optional<quint32> fillColor, bool dashed, QPointF start, QPointF end)
    : MarkupObject(std::move(id), page, rect), shapeKind(shapeKind), strokeColor(strokeColor),
      strokeWidth(strokeWidth), fillColor(fillColor), dashed(dashed), start(start), end(end)
{
}

// Kind and line ends cannot be changed here; the ends are relative, so they follow a new rect. As
// with the text background, noFill is needed to clear the fill and wins over fillColor.
std::shared_ptr<const ShapeMarkup> ShapeMarkup::copyWith(const Changes& c) const
{
    auto copy = std::make_shared<ShapeMarkup>(*this);
    if (c.rect) {
        copy->rect = *c.rect;
    }
    if (c.strokeColor) {
        copy->strokeColor = *c.strokeColor;
    }
    if (c.strokeWidth) {
        copy->strokeWidth = *c.strokeWidth;
    }
    if (c.noFill) {
        copy->fillColor.reset();
    } else if (c.fillColor) {
        copy->fillColor = c.fillColor;
    }
    if (c.dashed) {
        copy->dashed = *c.dashed;
    }
    return copy;
}

// Builds a shape from the two points of a drag, which may run in any direction. The rect is sorted
// so that left and top are the smaller values, and the direction survives only in start and end.
std::shared_ptr<const ShapeMarkup> ShapeMarkup::drag(QPointF first, QPointF second, QString id, ShapeKind kind,
                                                     int page, quint32 strokeColor, double strokeWidth, bool dashed,
                                                     std::optional<quint32> fillColor)
{
    const MarkupRect r{std::min(first.x(), second.x()), std::min(first.y(), second.y()),
                       std::max(first.x(), second.x()), std::max(first.y(), second.y())};
    QPointF start(0, 0);
    QPointF end(1, 1);
    // A line from (0.6, 0.2) to (0.2, 0.4) has the rect 0.2, 0.2, 0.6, 0.4, so its start is (1, 0)
    // and its end (0, 1). Without this an arrow could point the wrong way. Other kinds keep the
    // default corners.
    if (kind == ShapeKind::line || kind == ShapeKind::arrow) {
        auto rel = [&r](QPointF p) {
            // An exactly vertical or horizontal line has a rect without width or height; 0 is used
            // on that axis instead of dividing by zero.
            return QPointF(r.width() > 0 ? (p.x() - r.left) / r.width() : 0,
                           r.height() > 0 ? (p.y() - r.top) / r.height() : 0);
        };
        start = rel(first);
        end = rel(second);
        // A line encloses no area, so a fill passed by the caller is dropped.
        fillColor.reset();
    }
    return std::make_shared<const ShapeMarkup>(std::move(id), page, r, kind, strokeColor, strokeWidth, fillColor,
                                               dashed, start, end);
}

bool ShapeMarkup::hits(QPointF p, double aspect) const
{
    // Half the stroke width reaches the visible edge; the rest is slack that makes thin shapes
    // easier to pick.
    const double t = strokeWidth / 2 + 0.01;
    switch (shapeKind) {
    case ShapeKind::line:
    case ShapeKind::arrow: {
        // Dividing y by aspect puts both axes on the scale of the page width, so the distance
        // below is a true one. The aspect must not be zero.
        const QPointF a(startOnPage().x(), startOnPage().y() / aspect);
        const QPointF b(endOnPage().x(), endOnPage().y() / aspect);
        const QPointF q(p.x(), p.y() / aspect);
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        // s is the position along the segment of the point nearest to q, held between 0 and 1 so
        // that the ends limit the hit area. With a at (0, 0), b at (4, 0) and q at (5, 0) it is
        // 20/16, clamped to 1, so the distance is measured from b. A segment without length is
        // treated as the point a.
        const double s = len2 > 0 ? std::clamp(QPointF::dotProduct(q - a, ab) / len2, 0.0, 1.0) : 0.0;
        const QPointF d = q - (a + ab * s);
        return std::hypot(d.x(), d.y()) <= t;
    }
    case ShapeKind::rectangle:
        // The whole inside counts as a hit, whether or not the shape has a fill.
        return rect.widened(t).contains(p);
    case ShapeKind::ellipse: {
        const MarkupRect w = rect.widened(t);
        const double hw = w.width() / 2;
        const double hh = w.height() / 2;
        // Both half sizes are divisors below, so an empty box cannot be hit.
        if (hw <= 0 || hh <= 0) {
            return false;
        }
        const QPointF c = w.centre();
        const double dx = (p.x() - c.x()) / hw;
        const double dy = (p.y() - c.y()) / hh;
        // Offsets are in units of the half sizes, so the edge is where the squares add up to 1. An
        // offset of (0.5, 0.5) gives 0.5 and hits, while (0.8, 0.8) gives 1.28 and misses though
        // it lies within the box.
        return dx * dx + dy * dy <= 1;
    }
    }
    return false;
}

bool ShapeMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<ShapeMarkup>();
    return o && MarkupObject::equals(other) && shapeKind == o->shapeKind && strokeColor == o->strokeColor &&
           strokeWidth == o->strokeWidth && fillColor == o->fillColor && dashed == o->dashed && start == o->start &&
           end == o->end;
}

// ---- text

TextMarkup::TextMarkup(QString id, int page, MarkupRect rect, QString text, MarkupTextStyle style)
    : MarkupObject(std::move(id), page, rect), text(std::move(text)), style(std::move(style))
{
}

// An empty optional keeps the old value, so clearing the text takes a set but empty string. The
// rect is not refitted when text or style changes.
std::shared_ptr<const TextMarkup> TextMarkup::copyWith(std::optional<MarkupRect> r, std::optional<QString> t,
                                                       std::optional<MarkupTextStyle> s) const
{
    auto copy = std::make_shared<TextMarkup>(*this);
    if (r) {
        copy->rect = *r;
    }
    if (t) {
        copy->text = *t;
    }
    if (s) {
        copy->style = *s;
    }
    return copy;
}

bool TextMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<TextMarkup>();
    return o && MarkupObject::equals(other) && text == o->text && style == o->style;
}

// ---- image

ImageMarkup::ImageMarkup(QString id, int page, MarkupRect rect, double rotation, QString image, double ratio,
                         double opacity, bool lock)
    : MarkupObject(std::move(id), page, rect, rotation), image(std::move(image)), ratio(ratio), opacity(opacity),
      lock(lock)
{
}

// The image name, ratio and lock carry over unchanged. A new rect is not checked against ratio, so
// keeping the proportions is up to the caller.
std::shared_ptr<const ImageMarkup> ImageMarkup::copyWith(std::optional<MarkupRect> r, std::optional<double> turn,
                                                         std::optional<double> o) const
{
    auto copy = std::make_shared<ImageMarkup>(*this);
    if (r) {
        copy->rect = *r;
    }
    if (turn) {
        copy->rotation = *turn;
    }
    if (o) {
        copy->opacity = *o;
    }
    return copy;
}

// Accepts only a single path component, so that joining the name to a folder cannot lead out of
// it. Both slash styles are refused on every platform. Only the exact names "." and ".." are
// barred, so "a..b" passes. The length counts UTF-16 units, not bytes.
bool ImageMarkup::isPlainFileName(const QString& name)
{
    return name.size() >= 1 && name.size() <= 120 && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool ImageMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<ImageMarkup>();
    return o && MarkupObject::equals(other) && image == o->image && ratio == o->ratio && opacity == o->opacity &&
           lock == o->lock;
}

// ---- table

TableMarkup::TableMarkup(QString id, int page, MarkupRect rect, QList<double> colWidths, QList<double> rowHeights,
                         QList<QStringList> cells, MarkupTextStyle style, bool header, quint32 headerFill,
                         bool headerBold, quint32 borderColor, double borderWidth, std::optional<quint32> zebra)
    : MarkupObject(std::move(id), page, rect), colWidths(std::move(colWidths)), rowHeights(std::move(rowHeights)),
      cells(std::move(cells)), style(std::move(style)), header(header), headerFill(headerFill),
      headerBold(headerBold), borderColor(borderColor), borderWidth(borderWidth), zebra(zebra)
{
}

// Lets an edit that changes nothing return this very object instead of a copy. shared_from_this
// needs the table to be owned by a shared_ptr already, so do not call the edit methods on a table
// on the stack.
std::shared_ptr<const TableMarkup> TableMarkup::self() const
{
    return std::static_pointer_cast<const TableMarkup>(shared_from_this());
}

// Each list is replaced as given, with no check that they fit together. Whoever changes the number
// of rows or columns must pass cells and the matching sizes in one call. headerBold is not among
// the changes applied, and noZebra wins over zebra.
std::shared_ptr<const TableMarkup> TableMarkup::copyWith(const Changes& c) const
{
    auto copy = std::make_shared<TableMarkup>(*this);
    if (c.rect) {
        copy->rect = *c.rect;
    }
    if (c.colWidths) {
        copy->colWidths = *c.colWidths;
    }
    if (c.rowHeights) {
        copy->rowHeights = *c.rowHeights;
    }
    if (c.cells) {
        copy->cells = *c.cells;
    }
    if (c.style) {
        copy->style = *c.style;
    }
    if (c.header) {
        copy->header = *c.header;
    }
    if (c.headerFill) {
        copy->headerFill = *c.headerFill;
    }
    if (c.borderColor) {
        copy->borderColor = *c.borderColor;
    }
    if (c.borderWidth) {
        copy->borderWidth = *c.borderWidth;
    }
    if (c.noZebra) {
        copy->zebra.reset();
    } else if (c.zebra) {
        copy->zebra = c.zebra;
    }
    return copy;
}

std::shared_ptr<const TableMarkup> TableMarkup::blank(int columns, bool header, QString id, int page, MarkupRect rect,
                                                      int rows)
{
    // Clamping comes first because the counts size the lists and columns is a divisor: a request
    // for 0 columns gives 1. Four columns get a width of 0.25 each, so the widths add up to 1.
    columns = std::clamp(columns, 1, maxColumns);
    rows = std::clamp(rows, 1, maxRows);
    QList<QStringList> cells(rows, QStringList(columns, QString()));
    MarkupTextStyle style; // inter, 0.02, regular, 0xFF111111, start, no background
    return std::make_shared<const TableMarkup>(std::move(id), page, rect, QList<double>(columns, 1.0 / columns),
                                               QList<double>(rows, 0.04), std::move(cells), style, header, 0xFFE5E7EB,
                                               true, 0xFF111111, 0.0015, std::nullopt);
}

// A position outside the table returns the same object. The row is checked before the column,
// since the column limit is read from that row.
std::shared_ptr<const TableMarkup> TableMarkup::withCell(int row, int column, const QString& text) const
{
    if (row < 0 || row >= cells.size() || column < 0 || column >= cells.at(row).size()) {
        return self();
    }
    QList<QStringList> next = cells;
    next[row][column] = text;
    Changes c;
    c.cells = next;
    return copyWith(c);
}

// The new row takes the height of the row it follows, and the other heights and the rect stay as
// they are. At the row limit the same object is returned.
std::shared_ptr<const TableMarkup> TableMarkup::withRowAdded(int after) const
{
    if (rows() >= maxRows) {
        return self();
    }
    // With three rows, an index of 9 becomes 2 and the new row goes last; -1 becomes 0, so a row
    // is never added above the first. The clamp needs at least one row, or its upper bound would
    // fall below its lower one.
    const int i = std::clamp(after, 0, rows() - 1);
    QList<QStringList> nextCells = cells;
    nextCells.insert(i + 1, QStringList(columns(), QString()));
    QList<double> heights = rowHeights;
    heights.insert(i + 1, rowHeights.at(i));
    Changes c;
    c.rowHeights = heights;
    c.cells = nextCells;
    return copyWith(c);
}

// The last remaining row cannot be removed. Heights and cells lose the same index, so they stay in
// step.
std::shared_ptr<const TableMarkup> TableMarkup::withRowRemoved(int index) const
{
    if (rows() <= 1 || index < 0 || index >= rows()) {
        return self();
    }
    QList<QStringList> nextCells = cells;
    nextCells.removeAt(index);
    QList<double> heights = rowHeights;
    heights.removeAt(index);
    Changes c;
    c.rowHeights = heights;
    c.cells = nextCells;
    return copyWith(c);
}

std::shared_ptr<const TableMarkup> TableMarkup::withColAdded(int after) const
{
    const int n = columns();
    if (n >= maxColumns) {
        return self();
    }
    // The new column gets an equal share and the old ones shrink to make room, so a total of 1 is
    // kept. Widths of 0.5 and 0.5 are scaled by 2/3, which leaves three columns of 1/3.
    const double w = 1.0 / (n + 1);
    QList<double> widths;
    for (double x : colWidths) {
        widths.append(x * (1 - w));
    }
    const int i = std::clamp(after, 0, n - 1);
    widths.insert(i + 1, w);
    QList<QStringList> nextCells = cells;
    // Iterates by reference to change the copied rows; the table's own cells stay untouched. Each
    // row must have a cell for each column, or the insert position could lie past its end.
    for (QStringList& row : nextCells) {
        row.insert(i + 1, QString());
    }
    Changes c;
    c.colWidths = widths;
    c.cells = nextCells;
    return copyWith(c);
}

std::shared_ptr<const TableMarkup> TableMarkup::withColRemoved(int index) const
{
    if (columns() <= 1 || index < 0 || index >= columns()) {
        return self();
    }
    // The remaining widths are divided by what is left of 1. Removing the first of 0.5, 0.25 and
    // 0.25 gives 0.5 and 0.5, so the proportions between the others hold.
    const double w = colWidths.at(index);
    QList<double> widths;
    for (int j = 0; j < columns(); ++j) {
        if (j != index) {
            widths.append(colWidths.at(j) / (1 - w));
        }
    }
    QList<QStringList> nextCells = cells;
    for (QStringList& row : nextCells) {
        row.removeAt(index);
    }
    Changes c;
    c.colWidths = widths;
    c.cells = nextCells;
    return copyWith(c);
}

bool TableMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<TableMarkup>();
    return o && MarkupObject::equals(other) && colWidths == o->colWidths && rowHeights == o->rowHeights &&
           cells == o->cells && style == o->style && header == o->header && headerFill == o->headerFill &&
           headerBold == o->headerBold && borderColor == o->borderColor && borderWidth == o->borderWidth &&
           zebra == o->zebra;
}

// ---- link

LinkMarkup::LinkMarkup(QString id, int page, MarkupRect rect, LinkKind linkKind, QString value, LinkStyle style,
                       quint32 color)
    : MarkupObject(std::move(id), page, rect), linkKind(linkKind), value(std::move(value)), style(style), color(color)
{
}

// Kind and value are set independently and not checked against each other, so a caller that
// changes the kind must also pass a value that fits it.
std::shared_ptr<const LinkMarkup> LinkMarkup::copyWith(const Changes& c) const
{
    auto copy = std::make_shared<LinkMarkup>(*this);
    if (c.rect) {
        copy->rect = *c.rect;
    }
    if (c.linkKind) {
        copy->linkKind = *c.linkKind;
    }
    if (c.value) {
        copy->value = *c.value;
    }
    if (c.style) {
        copy->style = *c.style;
    }
    if (c.color) {
        copy->color = *c.color;
    }
    return copy;
}

std::optional<QString> LinkMarkup::uri() const
{
    switch (linkKind) {
    case LinkKind::web:
        return value;
    case LinkKind::email:
        return QStringLiteral("mailto:") + value;
    case LinkKind::phone:
        return QStringLiteral("tel:") + value;
    case LinkKind::page:
        return std::nullopt;
    }
    return std::nullopt;
}

// Gives nullopt for other kinds, so a phone number is never read as a page, and also when the
// value is not a number that fits an int.
std::optional<int> LinkMarkup::pageNumber() const
{
    if (linkKind != LinkKind::page) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool LinkMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<LinkMarkup>();
    return o && MarkupObject::equals(other) && linkKind == o->linkKind && value == o->value && style == o->style &&
           color == o->color;
}

// ---- unknown

UnknownMarkup::UnknownMarkup(QString id, int page, MarkupRect rect, OrderedJson raw)
    : MarkupObject(std::move(id), page, rect), raw(std::move(raw))
{
}

// Reads the name from the kept JSON, and falls back to "unknown" when the entry is absent or not a
// string.
QString UnknownMarkup::type() const
{
    const OrderedJson* t = raw.find(QStringLiteral("type"));
    return t && t->isString() ? t->toString() : QStringLiteral("unknown");
}

// Only the rect of the object changes; raw stays as it was, so any position inside it is not
// updated here.
std::shared_ptr<const UnknownMarkup> UnknownMarkup::copyWith(std::optional<MarkupRect> r) const
{
    auto copy = std::make_shared<UnknownMarkup>(*this);
    if (r) {
        copy->rect = *r;
    }
    return copy;
}

bool UnknownMarkup::equals(const MarkupObject& other) const
{
    const auto* o = other.as<UnknownMarkup>();
    return o && MarkupObject::equals(other) && raw == o->raw;
}

// Goes through copyWith, so the relative line ends stay as they are and follow the new rect.
MarkupObjectPtr ShapeMarkup::withRect(MarkupRect r) const
{
    Changes c;
    c.rect = r;
    return copyWith(c);
}

// Column widths and row heights are left alone; only the rect is replaced.
MarkupObjectPtr TableMarkup::withRect(MarkupRect r) const
{
    Changes c;
    c.rect = r;
    return copyWith(c);
}

MarkupObjectPtr LinkMarkup::withRect(MarkupRect r) const
{
    Changes c;
    c.rect = r;
    return copyWith(c);
}

} // namespace orvel
