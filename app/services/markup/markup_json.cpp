// The JSON members of every markup kind: writing (fields, toJson) and reading
// (fromFields, MarkupObject::fromJson). The document level lives in
// MarkupSession.
#include "core/invalid_input_error.h"
#include "services/markup/markup_format_error.h"
#include "services/markup/markup_link_value.h"
#include "services/markup/markup_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvel {

namespace {

// A member that is missing or of the wrong JSON type; becomes
// "Bad markup object: ..." at the object level.
class MemberFailure : public InvalidInputError {
public:
    explicit MemberFailure(const std::string& what) : InvalidInputError(QString::fromStdString(what)) {}

    // Throws the full type, so that a copy raised later still matches the MemberFailure handler in
    // fromJson.
    void raise() const override { throw *this; }
    MemberFailure* clone() const override { return new MemberFailure(*this); }
};

// For rules about content, not type. fromJson does not catch this error, so the message reaches
// the caller as written, without the "Bad markup object" prefix.
[[noreturn]] void refuse(const char* message)
{
    throw MarkupFormatError(QString::fromLatin1(message));
}

// A JSON null counts as missing. The reference points into map and is valid only while map lives
// unchanged.
const OrderedJson& required(const OrderedJson& map, const char* key)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) {
        throw MemberFailure(std::string("missing member \"") + key + "\"");
    }
    return *v;
}

qint64 integerOf(const OrderedJson& v, const char* key)
{
    if (!v.isInteger()) {
        throw MemberFailure(std::string("\"") + key + "\" is not an integer");
    }
    return v.toInteger();
}

// Checks only the JSON type; a member with a range, such as size or ratio, is checked by its own
// reader.
double numberOf(const OrderedJson& v, const char* key)
{
    if (!v.isNumber()) {
        throw MemberFailure(std::string("\"") + key + "\" is not a number");
    }
    return v.toDouble();
}

// Missing and null give the fallback, but a value of another type is refused, so "yes" or 1 does
// not pass for true.
bool boolOf(const OrderedJson& map, const char* key, bool fallback)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) {
        return fallback;
    }
    if (!v->isBool()) {
        throw MemberFailure(std::string("\"") + key + "\" is not a boolean");
    }
    return v->toBool();
}

QString stringOf(const OrderedJson& v, const char* key)
{
    if (!v.isString()) {
        throw MemberFailure(std::string("\"") + key + "\" is not a string");
    }
    return v.toString();
}

// Keeps the low 32 bits, so a colour written as a negative signed number reads the same as its
// unsigned form: -16777216 gives 0xFF000000.
quint32 colourOf(const OrderedJson& map, const char* key)
{
    return quint32(quint64(integerOf(required(map, key), key)) & 0xFFFFFFFFu);
}

// None stands for no colour at all, as with an unfilled shape; a value that is present but not an
// integer is still refused.
std::optional<quint32> optionalColour(const OrderedJson& map, const char* key)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) {
        return std::nullopt;
    }
    return quint32(quint64(integerOf(*v, key)) & 0xFFFFFFFFu);
}

QString optionalString(const OrderedJson& map, const char* key, const QString& fallback)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) {
        return fallback;
    }
    return stringOf(*v, key);
}

// Widening to 64 bits first keeps a colour with its top bit set positive: 0xFF000000 is written as
// 4278190080.
OrderedJson colour(quint32 c) { return OrderedJson::integer(qint64(c)); }
OrderedJson num(double d) { return OrderedJson::number(d); }
OrderedJson point(QPointF p) { return OrderedJson::array({num(p.x()), num(p.y())}); }

// Three outcomes besides success: a missing point gives the fallback, a value that is not an array
// is a type failure, and an array of the wrong length breaks a content rule.
QPointF pointOf(const OrderedJson& map, const char* key, QPointF fallback)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) {
        return fallback;
    }
    if (!v->isArray()) {
        throw MemberFailure(std::string("\"") + key + "\" is not an array");
    }
    if (v->items().size() != 2) {
        refuse("point needs 2 numbers");
    }
    return {numberOf(v->items().at(0), key), numberOf(v->items().at(1), key)};
}

// Zero, negative and non-finite sizes are refused, but a usable size outside the range is pulled
// in: 0.5 becomes 0.1 and 0.001 becomes 0.012. Such an object is therefore written back with
// another size than it was read with.
double sizeOf(const OrderedJson& map)
{
    const double size = numberOf(required(map, "size"), "size");
    if (!std::isfinite(size) || size <= 0) {
        refuse("size must be positive");
    }
    return std::clamp(size, 0.012, 0.1);
}

// Alignment never refuses an object: a missing member, a wrong type or an unknown word all give
// start.
MarkupTextAlign alignOf(const OrderedJson& map)
{
    const OrderedJson* v = map.find(QStringLiteral("align"));
    if (v && v->isString()) {
        return markupTextAlignFromString(v->toString()).value_or(MarkupTextAlign::start);
    }
    return MarkupTextAlign::start;
}

// Text and tables share these members. Bold and italic are written only when true, which relies on
// the readers taking a missing one as false. The background is left to TextMarkup, as tables do
// not store one.
void appendStyle(OrderedJsonMembers& m, const MarkupTextStyle& s)
{
    m.append({QStringLiteral("font"), OrderedJson::string(s.fontId)});
    m.append({QStringLiteral("size"), num(s.size)});
    if (s.bold) {
        m.append({QStringLiteral("bold"), OrderedJson::boolean(true)});
    }
    if (s.italic) {
        m.append({QStringLiteral("italic"), OrderedJson::boolean(true)});
    }
    m.append({QStringLiteral("color"), colour(s.color)});
    m.append({QStringLiteral("align"), OrderedJson::string(toString(s.align))});
}

// Names the key in its message, since it serves both column widths and row heights. An empty list
// is refused too, so a table has at least one row and one column.
QList<double> positiveNumbers(const OrderedJson& map, const char* key)
{
    const OrderedJson* v = map.find(QLatin1String(key));
    if (!v || !v->isArray() || v->items().isEmpty()) {
        throw MarkupFormatError(QString::fromLatin1(key) + QStringLiteral(" needs numbers"));
    }
    QList<double> out;
    for (const OrderedJson& item : v->items()) {
        if (!item.isNumber() || !std::isfinite(item.toDouble()) || item.toDouble() <= 0) {
            throw MarkupFormatError(QString::fromLatin1(key) + QStringLiteral(" must be positive numbers"));
        }
        out.append(item.toDouble());
    }
    return out;
}

} // namespace

// Writes the members common to every kind first, then those the kind adds through fields. The rect
// goes out as left, top, width and height, not as two corners: left 0.1 and right 0.4 store a
// width of 0.3. fromJson reads the same order through ofSize.
OrderedJson MarkupObject::toJson() const
{
    OrderedJsonMembers m;
    m.append({QStringLiteral("type"), OrderedJson::string(type())});
    m.append({QStringLiteral("id"), OrderedJson::string(id)});
    m.append({QStringLiteral("page"), OrderedJson::integer(page)});
    m.append({QStringLiteral("rect"),
              OrderedJson::array({num(rect.left), num(rect.top), num(rect.width()), num(rect.height())})});
    // Only a picture can turn, and an unturned one leaves the member out; reading takes its
    // absence as 0.
    if (kind() == MarkupKind::image && rotation != 0) {
        m.append({QStringLiteral("rotation"), num(rotation)});
    }
    m.append(fields());
    return OrderedJson::object(std::move(m));
}

// Starts from the JSON as it was read, so members this code does not know survive a load and a
// save. Only the rect is replaced, which lets such an object be moved.
OrderedJson UnknownMarkup::toJson() const
{
    OrderedJson out = raw;
    out.set(QStringLiteral("rect"),
            OrderedJson::array({num(rect.left), num(rect.top), num(rect.width()), num(rect.height())}));
    return out;
}

// Points are stored as one flat list x, y, x, y, so three points make six numbers.
OrderedJsonMembers InkMarkup::fields() const
{
    QList<OrderedJson> flat;
    flat.reserve(points.size() * 2);
    for (const QPointF& p : points) {
        flat.append(num(p.x()));
        flat.append(num(p.y()));
    }
    return {{QStringLiteral("color"), colour(color)},
            {QStringLiteral("width"), num(width)},
            {QStringLiteral("highlighter"), OrderedJson::boolean(highlighter)},
            {QStringLiteral("points"), OrderedJson::array(std::move(flat))}};
}

MarkupObjectPtr InkMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect)
{
    const OrderedJson* raw = map.find(QStringLiteral("points"));
    // An odd count would leave an x without its y, so it is refused along with an empty list.
    // After this check the loop can read two items at a time without running past the end.
    if (!raw || !raw->isArray() || raw->items().isEmpty() || raw->items().size() % 2 != 0) {
        refuse("points needs x,y pairs");
    }
    QList<QPointF> points;
    points.reserve(raw->items().size() / 2);
    for (qsizetype i = 0; i + 1 < raw->items().size(); i += 2) {
        points.append({numberOf(raw->items().at(i), "points"), numberOf(raw->items().at(i + 1), "points")});
    }
    const quint32 color = colourOf(map, "color");
    const double width = numberOf(required(map, "width"), "width");
    const bool highlighter = boolOf(map, "highlighter", false);
    return std::make_shared<const InkMarkup>(std::move(id), page, rect, color, width, highlighter, std::move(points));
}

// The fill and the dashes are written only when set. The end points go out only for lines and
// arrows; other kinds get the defaults for them when read.
OrderedJsonMembers ShapeMarkup::fields() const
{
    OrderedJsonMembers m{{QStringLiteral("kind"), OrderedJson::string(toString(shapeKind))},
                         {QStringLiteral("strokeColor"), colour(strokeColor)},
                         {QStringLiteral("strokeWidth"), num(strokeWidth)}};
    if (fillColor) {
        m.append({QStringLiteral("fillColor"), colour(*fillColor)});
    }
    if (dashed) {
        m.append({QStringLiteral("dashed"), OrderedJson::boolean(true)});
    }
    if (shapeKind == ShapeKind::line || shapeKind == ShapeKind::arrow) {
        m.append({QStringLiteral("start"), point(start)});
        m.append({QStringLiteral("end"), point(end)});
    }
    return m;
}

MarkupObjectPtr ShapeMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect)
{
    const OrderedJson* k = map.find(QStringLiteral("kind"));
    const auto kind = k && k->isString() ? shapeKindFromString(k->toString()) : std::nullopt;
    // A kind this code does not know is not an error: the null result makes fromJson keep the
    // object as UnknownMarkup, with its JSON intact. This comes before the other members are read,
    // so their form does not matter for such a shape.
    if (!kind) {
        return nullptr;
    }
    const quint32 strokeColor = colourOf(map, "strokeColor");
    const double strokeWidth = numberOf(required(map, "strokeWidth"), "strokeWidth");
    const auto fill = optionalColour(map, "fillColor");
    const bool dashed = boolOf(map, "dashed", false);
    // The fallbacks (0, 0) and (1, 1) serve the kinds that are written without end points.
    const QPointF start = pointOf(map, "start", {0, 0});
    const QPointF end = pointOf(map, "end", {1, 1});
    return std::make_shared<const ShapeMarkup>(std::move(id), page, rect, *kind, strokeColor, strokeWidth, fill, dashed,
                                               start, end);
}

OrderedJsonMembers TextMarkup::fields() const
{
    OrderedJsonMembers m{{QStringLiteral("text"), OrderedJson::string(text)}};
    appendStyle(m, style);
    if (style.background) {
        m.append({QStringLiteral("background"), colour(*style.background)});
    }
    return m;
}

// The order of the checks decides which message a document with several mistakes gets: the text
// comes first, then the size, then the other style members. The colour has no fallback, unlike the
// font, the alignment and the two flags.
MarkupObjectPtr TextMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect)
{
    const OrderedJson* t = map.find(QStringLiteral("text"));
    if (!t || !t->isString()) {
        refuse("text needs a string");
    }
    MarkupTextStyle style;
    style.size = sizeOf(map);
    style.fontId = optionalString(map, "font", QStringLiteral("inter"));
    style.bold = boolOf(map, "bold", false);
    style.italic = boolOf(map, "italic", false);
    style.color = colourOf(map, "color");
    style.align = alignOf(map);
    style.background = optionalColour(map, "background");
    return std::make_shared<const TextMarkup>(std::move(id), page, rect, t->toString(), style);
}

// Opacity and lock are written only when they differ from 1 and true, the values the reader
// assumes when they are missing. A change to one side needs the same change on the other.
OrderedJsonMembers ImageMarkup::fields() const
{
    OrderedJsonMembers m{{QStringLiteral("image"), OrderedJson::string(image)},
                         {QStringLiteral("ratio"), num(ratio)}};
    if (opacity != 1) {
        m.append({QStringLiteral("opacity"), num(opacity)});
    }
    if (!lock) {
        m.append({QStringLiteral("lock"), OrderedJson::boolean(false)});
    }
    return m;
}

MarkupObjectPtr ImageMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect, double rotation)
{
    const OrderedJson* name = map.find(QStringLiteral("image"));
    // The member must be a plain file name, not a path, because it names a picture inside an image
    // folder.
    if (!name || !name->isString() || !isPlainFileName(name->toString())) {
        refuse("image needs a file name");
    }
    const double ratio = numberOf(required(map, "ratio"), "ratio");
    // resizeImage divides by the ratio when the picture is locked, so zero cannot be let in.
    if (!std::isfinite(ratio) || ratio <= 0) {
        refuse("ratio must be positive");
    }
    double opacity = 1;
    if (const OrderedJson* o = map.find(QStringLiteral("opacity")); o && !o->isNull()) {
        opacity = numberOf(*o, "opacity");
        // NaN is handled apart because clamp cannot order it; it becomes fully opaque. Other
        // values are pulled into range, so 1.5 becomes 1.
        opacity = std::isnan(opacity) ? 1 : std::clamp(opacity, 0.0, 1.0);
    }
    const bool lock = boolOf(map, "lock", true);
    return std::make_shared<const ImageMarkup>(std::move(id), page, rect, rotation, name->toString(), ratio, opacity,
                                               lock);
}

// The cells are written as an array of rows, each an array of strings, in the same order as the
// row heights and column widths. The reader relies on these counts matching.
OrderedJsonMembers TableMarkup::fields() const
{
    QList<OrderedJson> widths;
    for (double w : colWidths) {
        widths.append(num(w));
    }
    QList<OrderedJson> heights;
    for (double h : rowHeights) {
        heights.append(num(h));
    }
    QList<OrderedJson> rowsJson;
    for (const QStringList& row : cells) {
        QList<OrderedJson> r;
        for (const QString& c : row) {
            r.append(OrderedJson::string(c));
        }
        rowsJson.append(OrderedJson::array(std::move(r)));
    }
    OrderedJsonMembers m{{QStringLiteral("colWidths"), OrderedJson::array(std::move(widths))},
                         {QStringLiteral("rowHeights"), OrderedJson::array(std::move(heights))},
                         {QStringLiteral("cells"), OrderedJson::array(std::move(rowsJson))}};
    appendStyle(m, style);
    m.append({QStringLiteral("header"), OrderedJson::boolean(header)});
    m.append({QStringLiteral("headerFill"), colour(headerFill)});
    // Written only when false, as the reader takes a missing headerBold as true; zebra is left out
    // when the table has no such colour.
    if (!headerBold) {
        m.append({QStringLiteral("headerBold"), OrderedJson::boolean(false)});
    }
    m.append({QStringLiteral("borderColor"), colour(borderColor)});
    m.append({QStringLiteral("borderWidth"), num(borderWidth)});
    if (zebra) {
        m.append({QStringLiteral("zebra"), colour(*zebra)});
    }
    return m;
}

// The sizes are read first because they fix the grid: the cells must then have exactly one row for
// each height and one string for each width. A table with gaps is refused, not filled in.
MarkupObjectPtr TableMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect)
{
    QList<double> widths = positiveNumbers(map, "colWidths");
    const QList<double> heights = positiveNumbers(map, "rowHeights");
    // The limits are checked before the cells are read, so an oversized table is refused without
    // building its texts.
    if (widths.size() > maxColumns || heights.size() > maxRows) {
        refuse("table too large");
    }
    const OrderedJson* rawCells = map.find(QStringLiteral("cells"));
    if (!rawCells || !rawCells->isArray() || rawCells->items().size() != heights.size()) {
        refuse("cells need every row");
    }
    QList<QStringList> cells;
    for (const OrderedJson& row : rawCells->items()) {
        if (!row.isArray() || row.items().size() != widths.size()) {
            refuse("cells need every column");
        }
        QStringList texts;
        for (const OrderedJson& cell : row.items()) {
            if (!cell.isString()) {
                refuse("a cell needs a string");
            }
            // Longer texts are cut to 2000 UTF-16 units instead of being refused.
            texts.append(cell.toString().left(2000));
        }
        cells.append(texts);
    }
    double sum = 0;
    for (double w : widths) {
        sum += w;
    }
    // The widths become shares of the table's width that add up to 1: 2, 1, 1 gives 0.5, 0.25,
    // 0.25. Each one is positive, so the sum is not zero. Row heights keep the values they were
    // read with.
    for (double& w : widths) {
        w /= sum;
    }
    MarkupTextStyle style;
    style.size = sizeOf(map);
    const double borderWidth = numberOf(required(map, "borderWidth"), "borderWidth");
    // Zero is allowed here, unlike for the sizes.
    if (!std::isfinite(borderWidth) || borderWidth < 0) {
        refuse("borderWidth must not be negative");
    }
    style.fontId = optionalString(map, "font", QStringLiteral("inter"));
    style.bold = boolOf(map, "bold", false);
    style.italic = boolOf(map, "italic", false);
    style.color = colourOf(map, "color");
    style.align = alignOf(map);
    const bool header = boolOf(map, "header", false);
    const quint32 headerFill = colourOf(map, "headerFill");
    const bool headerBold = boolOf(map, "headerBold", true);
    const quint32 borderColor = colourOf(map, "borderColor");
    const auto zebra = optionalColour(map, "zebra");
    return std::make_shared<const TableMarkup>(std::move(id), page, rect, widths, heights, cells, style, header,
                                               headerFill, headerBold, borderColor, borderWidth, zebra);
}

OrderedJsonMembers LinkMarkup::fields() const
{
    return {{QStringLiteral("kind"), OrderedJson::string(toString(linkKind))},
            {QStringLiteral("value"), OrderedJson::string(value)},
            {QStringLiteral("style"), OrderedJson::string(toString(style))},
            {QStringLiteral("color"), colour(color)}};
}

// This reader refuses nothing by exception. A link whose kind or value cannot be used returns null
// and is kept as UnknownMarkup; a bad style or colour falls back to a default.
MarkupObjectPtr LinkMarkup::fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect)
{
    const OrderedJson* k = map.find(QStringLiteral("kind"));
    const OrderedJson* v = map.find(QStringLiteral("value"));
    if (!k || !k->isString() || !v || !v->isString()) {
        return nullptr;
    }
    const std::optional<LinkKind> parsed = linkKindFromString(k->toString());
    if (!parsed) {
        return nullptr;
    }
    const LinkKind kind = *parsed;
    // The value must already be in its normal form. One that normalising would change is not
    // corrected here: the object stays unknown and keeps its text as read.
    if (normaliseLinkValue(kind, v->toString()) != v->toString()) {
        return nullptr;
    }
    const OrderedJson* s = map.find(QStringLiteral("style"));
    const LinkStyle style =
        s && s->isString() ? linkStyleFromString(s->toString()).value_or(LinkStyle::underline) : LinkStyle::underline;
    const OrderedJson* c = map.find(QStringLiteral("color"));
    // A colour that is missing or not an integer gives defaultColor, where the other kinds would
    // refuse the object through colourOf.
    const quint32 color = c && c->isInteger() ? quint32(quint64(c->toInteger()) & 0xFFFFFFFFu) : defaultColor;
    return std::make_shared<const LinkMarkup>(std::move(id), page, rect, kind, v->toString(), style, color);
}

// Reads the common members first, then hands over to the reader of the kind. Rect, id and page are
// therefore required even of a type that is not known, since UnknownMarkup carries them too.
MarkupObjectPtr MarkupObject::fromJson(const OrderedJson& map)
{
    try {
        const OrderedJson& rawRect = required(map, "rect");
        if (!rawRect.isArray()) {
            throw MemberFailure("\"rect\" is not an array");
        }
        if (rawRect.items().size() != 4) {
            refuse("rect needs 4 numbers");
        }
        double r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = numberOf(rawRect.items().at(i), "rect");
        }
        const MarkupRect rect = MarkupRect::ofSize(r[0], r[1], r[2], r[3]);
        const QString id = stringOf(required(map, "id"), "id");
        const qint64 page64 = integerOf(required(map, "page"), "page");
        // The range is checked before the cast to int, which would otherwise turn a huge page
        // number into a different, plausible one.
        if (page64 < std::numeric_limits<int>::min() || page64 > std::numeric_limits<int>::max()) {
            throw MemberFailure("\"page\" is out of range");
        }
        const int page = int(page64);
        // A type that is missing or not a string is no error; it matches none of the branches and
        // leads to UnknownMarkup.
        const OrderedJson* t = map.find(QStringLiteral("type"));
        const QString type = t && t->isString() ? t->toString() : QString();
        MarkupObjectPtr object;
        if (type == QLatin1String("ink")) {
            object = InkMarkup::fromFields(map, id, page, rect);
        } else if (type == QLatin1String("shape")) {
            object = ShapeMarkup::fromFields(map, id, page, rect);
        } else if (type == QLatin1String("text")) {
            object = TextMarkup::fromFields(map, id, page, rect);
        } else if (type == QLatin1String("image")) {
            double rotation = 0;
            // Rotation is read only for pictures, matching toJson, which writes it for no other
            // known kind.
            if (const OrderedJson* turn = map.find(QStringLiteral("rotation")); turn && !turn->isNull()) {
                rotation = numberOf(*turn, "rotation");
            }
            object = ImageMarkup::fromFields(map, id, page, rect, rotation);
        } else if (type == QLatin1String("table")) {
            object = TableMarkup::fromFields(map, id, page, rect);
        } else if (type == QLatin1String("link")) {
            object = LinkMarkup::fromFields(map, id, page, rect);
        }
        // Reached for a type without a branch and for a shape or link whose reader returned null.
        // The whole map goes along, so that saving can write it back.
        if (!object) {
            object = std::make_shared<const UnknownMarkup>(id, page, rect, map);
        }
        return object;
    } catch (const MemberFailure& failure) {
        // Type failures from any of the readers meet here and leave as the one error type callers
        // have to expect for a bad object. Broken content rules are already of that type and pass
        // by this handler.
        throw MarkupFormatError(QStringLiteral("Bad markup object: ") + QString::fromUtf8(failure.what()));
    }
}

} // namespace orvel
