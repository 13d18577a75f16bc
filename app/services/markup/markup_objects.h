#pragma once
// The markup objects of an annotated PDF: ink, shapes, text boxes, pictures,
// tables, link areas and objects of kinds this version does not know. Every
// object lies on one page; positions are page fractions (x 0..1 left to
// right, y 0..1 top to bottom of the displayed page), stroke widths, text
// sizes and row heights are fractions of the page width, colours are 32-bit
// ARGB.
//
// Objects are immutable values held through MarkupObjectPtr (a shared pointer
// to const): every change builds a new object with the same id. Operations
// that refuse a change give back the very same pointer, so callers can skip
// an edit by comparing pointers. The JSON members of each kind are written by
// fields() and read by the kinds' fromFields (markup_json.cpp).
#include "models/ink_stroke.h"
#include "services/markup/ordered_json.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cmath>
#include <memory>
#include <optional>

namespace orvel {

// A box in page fractions by its four edges.
struct MarkupRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    QPointF centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
    static MarkupRect ofSize(double left, double top, double width, double height)
    {
        return {left, top, left + width, top + height};
    }
    // Left and top edges inclusive, right and bottom exclusive.
    bool contains(QPointF p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
    MarkupRect widened(double d) const { return {left - d, top - d, right + d, bottom + d}; }
    bool operator==(const MarkupRect&) const = default;
};

enum class ShapeKind { line, arrow, rectangle, ellipse };
enum class LinkKind { web, email, phone, page };
enum class LinkStyle { none, underline, highlight };
enum class MarkupTextAlign { start, center, end };
enum class MarkupHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, lineStart, lineEnd, rotate };

QString toString(ShapeKind value);
QString toString(LinkKind value);
QString toString(LinkStyle value);
QString toString(MarkupTextAlign value);
QString toString(MarkupHandle value);
std::optional<ShapeKind> shapeKindFromString(const QString& name);
std::optional<LinkKind> linkKindFromString(const QString& name);
std::optional<LinkStyle> linkStyleFromString(const QString& name);
std::optional<MarkupTextAlign> markupTextAlignFromString(const QString& name);

struct MarkupTextStyle {
    QString fontId = QStringLiteral("inter");
    double size = 0.02;
    bool bold = false;
    bool italic = false;
    quint32 color = 0xFF111111;
    MarkupTextAlign align = MarkupTextAlign::start;
    std::optional<quint32> background;

    struct Changes {
        std::optional<QString> fontId;
        std::optional<double> size;
        std::optional<bool> bold;
        std::optional<bool> italic;
        std::optional<quint32> color;
        std::optional<MarkupTextAlign> align;
        std::optional<quint32> background;
        bool noBackground = false;
    };
    MarkupTextStyle copyWith(const Changes& changes) const;
    bool operator==(const MarkupTextStyle&) const = default;
};
size_t qHash(const MarkupTextStyle& style, size_t seed = 0);

enum class MarkupKind { ink, shape, text, image, table, link, unknown };

class MarkupObject;
using MarkupObjectPtr = std::shared_ptr<const MarkupObject>;

class MarkupObject : public std::enable_shared_from_this<MarkupObject> {
public:
    MarkupObject(QString id, int page, MarkupRect rect, double rotation = 0)
        : id(std::move(id)), page(page), rect(rect), rotation(rotation)
    {
    }
    virtual ~MarkupObject() = default;

    QString id;
    int page = 0;
    MarkupRect rect;
    double rotation = 0; // radians, clockwise about the rect's centre; pictures only

    virtual MarkupKind kind() const = 0;
    // The JSON type name.
    virtual QString type() const = 0;
    // The kind's own JSON members, in their written order.
    virtual OrderedJsonMembers fields() const = 0;
    // The whole JSON object: common members, then fields().
    virtual OrderedJson toJson() const;
    // The same object moved to another rectangle.
    virtual MarkupObjectPtr withRect(MarkupRect rect) const = 0;
    // Value equality (kind, every field).
    virtual bool equals(const MarkupObject& other) const;

    // One object read from a JSON object (throws MarkupFormatError).
    static MarkupObjectPtr fromJson(const OrderedJson& map);

    template <typename T>
    const T* as() const
    {
        return kind() == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

protected:
    MarkupObject(const MarkupObject&) = default;
};

bool sameMarkup(const MarkupObjectPtr& a, const MarkupObjectPtr& b);

// The object with its rect's height (top kept) set to height; the very same
// object when its height differs by less than 1e-9. For fitting text boxes
// and tables to their content.
template <typename T>
std::shared_ptr<const T> withHeight(const T& object, double height)
{
    if (std::abs(height - object.rect.height()) < 1e-9) {
        return std::static_pointer_cast<const T>(object.shared_from_this());
    }
    MarkupRect r = object.rect;
    r.bottom = r.top + height;
    return std::static_pointer_cast<const T>(object.withRect(r));
}

class InkMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::ink;
    InkMarkup(QString id, int page, MarkupRect rect, quint32 color, double width, bool highlighter, QList<QPointF> points);

    quint32 color;
    double width;
    bool highlighter;
    QList<QPointF> points; // relative to rect

    static std::shared_ptr<const InkMarkup> fromStroke(QString id, int page, const InkStroke& stroke, double aspect);
    InkStroke toStroke() const;
    std::shared_ptr<const InkMarkup> copyWith(std::optional<MarkupRect> rect) const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("ink"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect rect) const override { return copyWith(rect); }
    bool equals(const MarkupObject& other) const override;
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect);
};

class ShapeMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::shape;
    ShapeMarkup(QString id, int page, MarkupRect rect, ShapeKind shapeKind, quint32 strokeColor, double strokeWidth,
                std::optional<quint32> fillColor, bool dashed, QPointF start, QPointF end);

    ShapeKind shapeKind;
    quint32 strokeColor;
    double strokeWidth;
    std::optional<quint32> fillColor;
    bool dashed;
    QPointF start; // relative to rect
    QPointF end;

    struct Changes {
        std::optional<MarkupRect> rect;
        std::optional<quint32> strokeColor;
        std::optional<double> strokeWidth;
        std::optional<quint32> fillColor;
        bool noFill = false;
        std::optional<bool> dashed;
    };
    std::shared_ptr<const ShapeMarkup> copyWith(const Changes& changes) const;

    static std::shared_ptr<const ShapeMarkup> drag(QPointF first, QPointF second, QString id, ShapeKind kind, int page,
                                                   quint32 strokeColor, double strokeWidth, bool dashed,
                                                   std::optional<quint32> fillColor = std::nullopt);
    QPointF startOnPage() const { return at(start); }
    QPointF endOnPage() const { return at(end); }
    bool hits(QPointF point, double aspect) const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("shape"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override;
    bool equals(const MarkupObject& other) const override;
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect);

private:
    QPointF at(QPointF p) const { return {rect.left + p.x() * rect.width(), rect.top + p.y() * rect.height()}; }
};

class TextMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::text;
    TextMarkup(QString id, int page, MarkupRect rect, QString text, MarkupTextStyle style);

    QString text;
    MarkupTextStyle style;

    std::shared_ptr<const TextMarkup> copyWith(std::optional<MarkupRect> rect, std::optional<QString> text = {},
                                               std::optional<MarkupTextStyle> style = {}) const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("text"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override { return copyWith(r); }
    bool equals(const MarkupObject& other) const override;
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect);
};

class ImageMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::image;
    ImageMarkup(QString id, int page, MarkupRect rect, double rotation, QString image, double ratio, double opacity,
                bool lock);

    QString image; // a plain file name
    double ratio;
    double opacity;
    bool lock;

    std::shared_ptr<const ImageMarkup> copyWith(std::optional<MarkupRect> rect, std::optional<double> rotation = {},
                                                std::optional<double> opacity = {}) const;
    // 1..120 UTF-16 units, not "." or "..", no "/", "\" or NUL.
    static bool isPlainFileName(const QString& name);

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("image"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override { return copyWith(r); }
    bool equals(const MarkupObject& other) const override;
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect, double rotation);
};

class TableMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::table;
    static constexpr int maxColumns = 10;
    static constexpr int maxRows = 20;

    TableMarkup(QString id, int page, MarkupRect rect, QList<double> colWidths, QList<double> rowHeights,
                QList<QStringList> cells, MarkupTextStyle style, bool header, quint32 headerFill, bool headerBold,
                quint32 borderColor, double borderWidth, std::optional<quint32> zebra);

    QList<double> colWidths;
    QList<double> rowHeights;
    QList<QStringList> cells;
    MarkupTextStyle style;
    bool header;
    quint32 headerFill;
    bool headerBold;
    quint32 borderColor;
    double borderWidth;
    std::optional<quint32> zebra;

    int rows() const { return int(rowHeights.size()); }
    int columns() const { return int(colWidths.size()); }

    struct Changes {
        std::optional<MarkupRect> rect;
        std::optional<QList<double>> colWidths;
        std::optional<QList<double>> rowHeights;
        std::optional<QList<QStringList>> cells;
        std::optional<MarkupTextStyle> style;
        std::optional<bool> header;
        std::optional<quint32> headerFill;
        std::optional<quint32> borderColor;
        std::optional<double> borderWidth;
        std::optional<quint32> zebra;
        bool noZebra = false;
    };
    std::shared_ptr<const TableMarkup> copyWith(const Changes& changes) const;

    static std::shared_ptr<const TableMarkup> blank(int columns, bool header, QString id, int page, MarkupRect rect,
                                                    int rows);
    std::shared_ptr<const TableMarkup> withCell(int row, int column, const QString& text) const;
    std::shared_ptr<const TableMarkup> withRowAdded(int after) const;
    std::shared_ptr<const TableMarkup> withRowRemoved(int index) const;
    std::shared_ptr<const TableMarkup> withColAdded(int after) const;
    std::shared_ptr<const TableMarkup> withColRemoved(int index) const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("table"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override;
    bool equals(const MarkupObject& other) const override;
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect);

private:
    std::shared_ptr<const TableMarkup> self() const;
};

class LinkMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::link;
    static constexpr quint32 defaultColor = 0xFF1D4ED8;
    LinkMarkup(QString id, int page, MarkupRect rect, LinkKind linkKind, QString value, LinkStyle style, quint32 color);

    LinkKind linkKind;
    QString value; // in normal form
    LinkStyle style;
    quint32 color;

    struct Changes {
        std::optional<MarkupRect> rect;
        std::optional<LinkKind> linkKind;
        std::optional<QString> value;
        std::optional<LinkStyle> style;
        std::optional<quint32> color;
    };
    std::shared_ptr<const LinkMarkup> copyWith(const Changes& changes) const;

    // The link annotation's URI ("mailto:" / "tel:" added); none for page links.
    std::optional<QString> uri() const;
    // The 1-based page of a page link.
    std::optional<int> pageNumber() const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override { return QStringLiteral("link"); }
    OrderedJsonMembers fields() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override;
    bool equals(const MarkupObject& other) const override;
    // None where the object is to become an UnknownMarkup.
    static MarkupObjectPtr fromFields(const OrderedJson& map, QString id, int page, MarkupRect rect);
};

class UnknownMarkup final : public MarkupObject {
public:
    static constexpr MarkupKind staticKind = MarkupKind::unknown;
    UnknownMarkup(QString id, int page, MarkupRect rect, OrderedJson raw);

    OrderedJson raw; // the map exactly as read

    std::shared_ptr<const UnknownMarkup> copyWith(std::optional<MarkupRect> rect) const;

    MarkupKind kind() const override { return staticKind; }
    QString type() const override;
    OrderedJsonMembers fields() const override { return {}; }
    OrderedJson toJson() const override;
    MarkupObjectPtr withRect(MarkupRect r) const override { return copyWith(r); }
    bool equals(const MarkupObject& other) const override;
};

} // namespace orvel
