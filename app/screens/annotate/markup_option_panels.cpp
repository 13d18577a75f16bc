/*
 * Builds the tool strip and the option panels of the annotate editor from plain widgets, painting
 * their icons in code. A panel is filled once, in its constructor, from the values it is given,
 * and nothing here refreshes it afterwards. Input goes out through callbacks: the text and table
 * panels send a copy of the style or table they were built with, with the touched setting
 * replaced, and the others send the bare new value. So the owner has to store what it receives and
 * build a new panel from it, or the next change starts from the old value again. Palette rows,
 * sliders, switches and icon buttons are shared by the panels, and their object names are how a
 * control is found from outside.
 */
#include "screens/annotate/markup_option_panels.h"

#include "services/markup/markup_text.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_slider.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/window_size.h"
#include "ui/theme/theme_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The Changes records are filled by designated initializers, naming only what changes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvel {

namespace {

// Each value needs its own case in paintStripGlyph: that switch has no default, so a value without
// one leaves its button blank.
enum class StripGlyph { pen, highlighter, eraser, select, line, arrow, rectangle, ellipse, text, image, table, link,
                        undo, redo, trash, addRow, addColumn, deleteRow, deleteColumn };

// Draws within r less a fifth of its size on each side: a 48 pixel button passes a 36 pixel
// square, which leaves 21.6 pixels for the glyph. Several offsets are fixed pixels and not
// fractions, so the glyphs do not scale evenly to very different sizes. The painter's pen, brush
// and antialiasing are changed and not restored, so callers should draw the glyph last or save the
// painter first.
void paintStripGlyph(QPainter& p, StripGlyph glyph, QRectF r, QColor color)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
    const QPointF c = b.center();
    switch (glyph) {
    case StripGlyph::pen:
        p.drawLine(b.bottomLeft(), b.topRight());
        p.drawLine(b.bottomLeft(), b.bottomLeft() + QPointF(b.width() * 0.3, 0));
        break;
    case StripGlyph::highlighter: {
        // A pen of its own replaces the thin round one, because the broad stroke needs flat ends
        // to look like a marker's.
        QPen wide(color, 5);
        wide.setCapStyle(Qt::FlatCap);
        p.setPen(wide);
        p.drawLine(QPointF(b.left(), b.bottom()), QPointF(b.right(), b.top() + b.height() * 0.3));
        break;
    }
    case StripGlyph::eraser:
        p.drawRoundedRect(QRectF(b.left(), c.y() - b.height() * 0.2, b.width(), b.height() * 0.4), 2, 2);
        p.drawLine(QPointF(c.x() - b.width() * 0.1, c.y() - b.height() * 0.2),
                   QPointF(c.x() - b.width() * 0.1, c.y() + b.height() * 0.2));
        break;
    case StripGlyph::select: {
        QPainterPath path;
        path.moveTo(b.topLeft());
        path.lineTo(b.left(), b.bottom());
        path.lineTo(b.left() + b.width() * 0.35, b.top() + b.height() * 0.65);
        path.lineTo(b.right(), b.top() + b.height() * 0.6);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case StripGlyph::line:
        p.drawLine(QPointF(b.left(), c.y()), QPointF(b.right(), c.y()));
        break;
    case StripGlyph::arrow:
        p.drawLine(b.bottomLeft(), b.topRight());
        p.drawLine(b.topRight(), b.topRight() + QPointF(-b.width() * 0.45, 0));
        p.drawLine(b.topRight(), b.topRight() + QPointF(0, b.height() * 0.45));
        break;
    case StripGlyph::rectangle:
        p.drawRect(b);
        break;
    case StripGlyph::ellipse:
        p.drawEllipse(b);
        break;
    case StripGlyph::text:
        p.drawLine(b.topLeft(), b.topRight());
        p.drawLine(QPointF(c.x(), b.top()), QPointF(c.x(), b.bottom()));
        break;
    case StripGlyph::image:
        p.drawRoundedRect(b, 2, 2);
        p.drawPolyline(QPolygonF({QPointF(b.left(), b.bottom() - 2), QPointF(c.x() - 2, c.y()),
                                  QPointF(c.x() + 3, b.bottom() - 4), QPointF(b.right(), c.y() + 1)}));
        break;
    case StripGlyph::table:
        p.drawRect(b);
        p.drawLine(QPointF(b.left(), c.y()), QPointF(b.right(), c.y()));
        p.drawLine(QPointF(c.x(), b.top()), QPointF(c.x(), b.bottom()));
        break;
    case StripGlyph::link:
        // Both links are 0.6 of the width and the second starts at 0.4, so they overlap in the
        // middle fifth. The radius is half of the height of 7, which makes the ends half circles.
        p.drawRoundedRect(QRectF(b.left(), c.y() - 3.5, b.width() * 0.6, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(b.left() + b.width() * 0.4, c.y() - 3.5, b.width() * 0.6, 7), 3.5, 3.5);
        break;
    case StripGlyph::undo:
    case StripGlyph::redo: {
        // Undo and redo share one arc over the top and are told apart by the arrow tip, at the
        // left end for undo and the right end for redo. Qt counts angles counterclockwise from
        // three o'clock: undo runs from 160 back by 140 to 20, redo from 20 on to 160.
        const bool undo = glyph == StripGlyph::undo;
        QPainterPath path;
        const QRectF arc(b.left(), b.top() + b.height() * 0.2, b.width(), b.height() * 0.8);
        path.arcMoveTo(arc, undo ? 160 : 20);
        path.arcTo(arc, undo ? 160 : 20, undo ? -140 : 140);
        p.drawPath(path);
        const QPointF tip = undo ? QPointF(b.left() + 1, c.y() + 1) : QPointF(b.right() - 1, c.y() + 1);
        p.drawLine(tip, tip + QPointF(undo ? 5 : -5, -4));
        p.drawLine(tip, tip + QPointF(undo ? 5 : -5, 3));
        break;
    }
    case StripGlyph::trash:
        p.drawLine(QPointF(b.left(), b.top() + 2), QPointF(b.right(), b.top() + 2));
        p.drawRect(QRectF(b.left() + 2, b.top() + 4, b.width() - 4, b.height() - 4));
        break;
    case StripGlyph::addRow:
    case StripGlyph::deleteRow:
        // Adding and deleting share the row's box and a minus sign; adding crosses it with an
        // upright stroke of 8 pixels around the same centre, which makes it a plus. The column
        // case below does the same, turned by a quarter.
        p.drawRect(QRectF(b.left(), b.top(), b.width(), b.height() * 0.45));
        p.drawLine(QPointF(c.x() - 4, b.bottom() - 3), QPointF(c.x() + 4, b.bottom() - 3));
        if (glyph == StripGlyph::addRow) {
            p.drawLine(QPointF(c.x(), b.bottom() - 7), QPointF(c.x(), b.bottom() + 1));
        }
        break;
    case StripGlyph::addColumn:
    case StripGlyph::deleteColumn:
        p.drawRect(QRectF(b.left(), b.top(), b.width() * 0.45, b.height()));
        p.drawLine(QPointF(b.right() - 7, c.y()), QPointF(b.right() + 1, c.y()));
        if (glyph == StripGlyph::addColumn) {
            p.drawLine(QPointF(b.right() - 3, c.y() - 4), QPointF(b.right() - 3, c.y() + 4));
        }
        break;
    }
}

// A square icon button of the strip and the table panel.
class GlyphButton : public QAbstractButton {
public:
    // The selected look is fixed here and is not Qt's checked state, so a click never changes it
    // by itself; the owner shows another selection by building the button again.
    GlyphButton(StripGlyph glyph, const QString& tip, bool selected, std::function<void()> action, int size,
                QWidget* parent = nullptr)
        : QAbstractButton(parent), _glyph(glyph), _selected(selected), _size(size)
    {
        kit::setToolTipText(this, tip);
        setAccessibleName(tip);
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        // An empty action is the way to ask for a disabled button: it is greyed in paintEvent and
        // nothing is connected to its click.
        setEnabled(bool(action));
        setCheckable(false);
        if (action) {
            connect(this, &QAbstractButton::clicked, this, [action] { action(); });
        }
    }
    bool isSelected() const { return _selected; }

protected:
    // The selection's background wins over the hover one, and a disabled button gets neither hover
    // background nor normal ink. The ink for disabled is set last so that it also overrides the
    // selected ink.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& scheme = ThemeScope::of(this).scheme;
        const OrvelColors& colors = OrvelThemeContext::colors(this);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        if (_selected) {
            p.setPen(Qt::NoPen);
            // A scheme may leave primaryContainer unset, and an invalid colour would not show the
            // selection, so primary stands in.
            p.setBrush(scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary);
            p.drawRoundedRect(r, 10, 10);
        } else if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.surfaceMuted);
            p.drawRoundedRect(r, 10, 10);
        }
        QColor ink = _selected ? scheme.onPrimaryContainer : colors.ink;
        if (!isEnabled()) {
            ink = colors.inactive;
        }
        paintStripGlyph(p, _glyph, QRectF(rect()).adjusted(6, 6, -6, -6), ink);
    }
    // The hover background depends on underMouse() at paint time, so entering and leaving must ask
    // for a repaint or the old look would stay.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    StripGlyph _glyph;
    bool _selected;
    int _size;
};

// A round colour button. The widget is larger than its circle, 36 by 44 around 28, so the margins
// take clicks too, and neighbours set without spacing still show 8 pixels between their circles.
class Swatch : public QAbstractButton {
public:
    Swatch(quint32 color, bool selected, QWidget* parent) : QAbstractButton(parent), _color(color), _selected(selected)
    {
        setFixedSize(36, 44);
        setCursor(Qt::PointingHandCursor);
    }
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(4, 8, 28, 28);
        // Alpha is forced to full, so 0x66CA8A04 would be painted as 0xFFCA8A04: a row that hands
        // out translucent colours still shows them clearly.
        p.setBrush(QColor::fromRgba(_color | 0xFF000000u));
        if (_selected) {
            p.setPen(QPen(ThemeScope::of(this).scheme.primary, 3));
        } else {
            p.setPen(QPen(OrvelThemeContext::colors(this).hairline, 1));
        }
        p.drawEllipse(circle);
    }

private:
    quint32 _color;
    bool _selected;
};

// The pen, eraser, shape, text, image and table panels all build on this column, so a change of
// its margins or spacing moves every one of them.
QVBoxLayout* panelColumn(QWidget* panel)
{
    auto* v = kit::column(panel, {0, 4, 0, 4}, 6);
    return v;
}

// A continuous slider between min and max (1000 steps), reporting each move
// and, when given, the value where the drag ended.
QWidget* valueSlider(const QString& label, double value, double min, double max, std::function<void(double)> onChange,
                     MarkupSliderEnd onEnd, const QString& name)
{
    // The box has no parent yet. The caller must put it into a layout, which then makes the panel
    // its owner.
    auto* box = new QWidget;
    auto* v = kit::column(box, {}, 2);
    v->addWidget(new KitLabel(label, kit::smallStyle));
    auto* slider = new KitSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, 1000);
    // The value is turned into a step of 0 to 1000: an opacity of 0.55 between 0.1 and 1 gives
    // 0.45 / 0.9 * 1000 = 500. A value out of range sits at the nearer end. max must be greater
    // than min, as the division is by their difference.
    slider->setValue(int(std::lround((std::clamp(value, min, max) - min) / (max - min) * 1000)));
    // The inverse of the mapping above: step 500 of 0.1 to 1 gives 0.55 again, and 1000 gives max.
    // Values come back rounded to a thousandth of the range.
    const auto valueOf = [min, max](int position) { return min + (max - min) * position / 1000.0; };
    // Connected only after setValue, so that building a panel does not report the start value,
    // clamped or rounded, as a change by the user.
    QObject::connect(slider, &QSlider::valueChanged, slider, [onChange, valueOf](int position) {
        if (onChange) {
            onChange(valueOf(position));
        }
    });
    if (onEnd) {
        // The value is read from the slider at the moment of release. The slider is also the
        // connection's context, so the captured pointer cannot be used after it is deleted.
        QObject::connect(slider, &QSlider::sliderReleased, slider,
                         [slider, onEnd, valueOf] { onEnd(valueOf(slider->value())); });
    }
    v->addWidget(slider);
    return box;
}

// The state is set before the signal is connected, so building the switch does not call onToggle.
// Like the slider's box, it has no parent until the caller adds it to a layout.
QCheckBox* labelledSwitch(const QString& label, bool on, std::function<void(bool)> onToggle, const QString& name)
{
    auto* box = new QCheckBox(kit::asWritten(label));
    box->setObjectName(name);
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [onToggle](bool v) {
        if (onToggle) {
            onToggle(v);
        }
    });
    return box;
}

} // namespace

// The width of the whole window decides, not that of the context widget: 599 pixels gives a
// horizontal strip, 600 a vertical one. Without a context it is vertical. A widget not yet placed
// in a window counts as its own window, so pass one that is already in place.
Qt::Orientation MarkupToolStrip::axisFor(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    return window && window->width() < 600 ? Qt::Horizontal : Qt::Vertical;
}

// Gathers all entries in a list first and then makes the buttons in one loop, so the list's order
// is the order on screen. The strip keeps no current tool: it marks the one given here and only
// reports clicks.
MarkupToolStrip::MarkupToolStrip(Qt::Orientation axis, MarkupTool tool, std::function<void(MarkupTool)> onTool,
                                 std::function<void()> onUndo, std::function<void()> onRedo,
                                 std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupToolStrip"));
    // Held in a local because l10n is a reference into it and is used through the whole
    // constructor. The parent is preferred as context, since it already sits in the widget tree.
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    struct Item {
        StripGlyph glyph;
        QString tip;
        QString name;
        std::function<void()> action;
        bool selected;
    };
    QList<Item> items;
    const auto toolItem = [&](MarkupTool t, StripGlyph glyph, QString tip, const char* name) {
        // The click handler copies onTool and t, because it runs long after this constructor and
        // its locals are gone. The wrapper is never empty, so tool buttons are always enabled, and
        // onTool is called unchecked: it must be set.
        items.append({glyph, std::move(tip), QString::fromLatin1(name), [onTool, t] { onTool(t); }, tool == t});
    };
    toolItem(MarkupTool::pen, StripGlyph::pen, l10n.pdfMarkupToolPen(), "pen");
    toolItem(MarkupTool::highlighter, StripGlyph::highlighter, l10n.pdfAnnotateHighlighter(), "highlighter");
    toolItem(MarkupTool::eraser, StripGlyph::eraser, l10n.pdfMarkupToolEraser(), "eraser");
    toolItem(MarkupTool::select, StripGlyph::select, l10n.pdfMarkupToolSelect(), "select");
    toolItem(MarkupTool::line, StripGlyph::line, l10n.pdfMarkupToolLine(), "line");
    toolItem(MarkupTool::arrow, StripGlyph::arrow, l10n.pdfMarkupToolArrow(), "arrow");
    toolItem(MarkupTool::rectangle, StripGlyph::rectangle, l10n.pdfMarkupToolRectangle(), "rectangle");
    toolItem(MarkupTool::ellipse, StripGlyph::ellipse, l10n.pdfMarkupToolCircle(), "ellipse");
    toolItem(MarkupTool::text, StripGlyph::text, l10n.pdfMarkupToolText(), "text");
    toolItem(MarkupTool::image, StripGlyph::image, l10n.pdfMarkupToolImage(), "image");
    toolItem(MarkupTool::table, StripGlyph::table, l10n.pdfMarkupToolTable(), "table");
    toolItem(MarkupTool::link, StripGlyph::link, l10n.pdfMarkupToolLink(), "link");
    // These three pass the caller's callback on unwrapped, so an empty one reaches GlyphButton as
    // empty and disables the button. That is how the owner shows that there is nothing to undo,
    // redo or delete.
    items.append({StripGlyph::undo, l10n.signPadUndo(), QStringLiteral("undo"), onUndo, false});
    items.append({StripGlyph::redo, l10n.pdfMarkupRedo(), QStringLiteral("redo"), onRedo, false});
    items.append({StripGlyph::trash, l10n.pdfMarkupDelete(), QStringLiteral("delete"), onDelete, false});

    auto* outer = kit::column(this, {});
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget grow to the viewport, so that the stretch at the end of the row can
    // take up spare room. When the room is short, the strip scrolls instead.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    QBoxLayout* row = axis == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(inner))
                                             : static_cast<QBoxLayout*>(new QVBoxLayout(inner));
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (const Item& item : items) {
        auto* button = new GlyphButton(item.glyph, item.tip, item.selected, item.action, 48, inner);
        button->setObjectName(QStringLiteral("markupTool_") + item.name);
        row->addWidget(button, 0, Qt::AlignCenter);
    }
    // Keeps the buttons together at the start. The 15 buttons of 48 pixels and the margins need
    // 724 pixels along the axis; a longer strip leaves the rest empty behind them.
    row->addStretch(1);
    scroll->setWidget(inner);
    if (axis == Qt::Horizontal) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // One button of 48 and the margins of 2 on both sides. The button size, these margins and
        // the fixed height or width have to be changed together, as scrolling across the axis is
        // switched off.
        setFixedHeight(52);
    } else {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedWidth(56);
    }
    outer->addWidget(scroll);
}

// Takes the short name used in the constructor, such as "undo" or "pen", and puts the same prefix
// before it. Gives null when no button has that name.
QAbstractButton* MarkupToolStrip::buttonNamed(const QString& name) const
{
    return findChild<QAbstractButton*>(QStringLiteral("markupTool_") + name);
}

QAbstractButton* MarkupToolStrip::buttonFor(MarkupTool tool) const
{
    // Indexed by the tool's number, so the order must be that in which MarkupTool declares its
    // tools, and each name must match the one given to toolItem. A new tool needs an entry here
    // too, or the index runs past the end.
    static const char* names[] = {"pen",       "highlighter", "eraser", "select", "line",  "arrow",
                                  "rectangle", "ellipse",     "text",   "image",  "table", "link"};
    return buttonNamed(QString::fromLatin1(names[int(tool)]));
}

// One row of swatches over the shared palette. Each picked colour carries the row's alpha: 255 for
// strokes, text and borders, 102 for the fills and backgrounds.
PaletteRow::PaletteRow(quint32 selected, std::function<void(quint32)> onPick, int alpha, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupPalette"));
    auto* h = kit::row(this, {}, 0);
    const QString tip = catalogueOf(parent ? parent : this)->imgPassportColour();
    for (quint32 color : markupPalette()) {
        // The same value is compared with the selection and reported on a click. The comparison
        // includes alpha, so a selected 0xFF102030 puts no ring on any swatch in a row of alpha
        // 102, where that colour would be 0x66102030.
        const quint32 value = withAlpha(color, alpha);
        auto* swatch = new Swatch(color, value == selected, this);
        // Named after the palette's own colour, not the value with the row's alpha, so a swatch
        // has the same name in each row: 0xFF102030 becomes swatch_ff102030.
        swatch->setObjectName(QStringLiteral("swatch_%1").arg(color, 8, 16, QLatin1Char('0')));
        kit::setToolTipText(swatch, tip);
        connect(swatch, &QAbstractButton::clicked, this, [onPick, value] { onPick(value); });
        h->addWidget(swatch);
    }
    h->addStretch(1);
    setFixedHeight(44);
}

// The width is a number from 0 to 1, so slider step 250 reports 0.25. No end callback is given:
// onWidth hears each step of a drag and nothing marks its end. The colour should have full alpha,
// or no swatch is ringed.
MarkupPenOptions::MarkupPenOptions(quint32 color, double width, std::function<void(quint32)> onColor,
                                   std::function<void(double)> onWidth, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupPenOptions"));
    auto* v = panelColumn(this);
    v->addWidget(new PaletteRow(color, std::move(onColor), 255, this));
    v->addWidget(valueSlider(catalogueOf(parent ? parent : this)->pdfMarkupThickness(), width, 0, 1, std::move(onWidth), {},
                             QStringLiteral("markupWidth")));
}

// Like the pen's width, the size runs from 0 to 1, and one outside of that is shown at the nearer
// end without being reported back.
MarkupEraserOptions::MarkupEraserOptions(double size, std::function<void(double)> onSize, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupEraserOptions"));
    auto* v = panelColumn(this);
    v->addWidget(valueSlider(catalogueOf(parent ? parent : this)->pdfMarkupEraserSize(), size, 0, 1, std::move(onSize), {},
                             QStringLiteral("markupEraserSize")));
}

// Shapes that cannot be filled get neither the fill switch nor the fill palette. The thickness
// reports both the steps of a drag and its end, so the owner can treat the preview and the final
// value differently.
MarkupShapeOptions::MarkupShapeOptions(MarkupShapeOptionValues o, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("markupShapeOptions"));
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    auto* v = panelColumn(this);
    v->addWidget(new PaletteRow(o.strokeColor, o.onStrokeColor, 255, this));
    v->addWidget(valueSlider(l10n.pdfMarkupThickness(), o.thickness, 0, 1, o.onThickness, o.onThicknessEnd,
                             QStringLiteral("markupShapeWidth")));
    auto* switches = new QHBoxLayout;
    if (o.canFill) {
        switches->addWidget(labelledSwitch(l10n.pdfMarkupFill(), o.filled, o.onFilled, QStringLiteral("markupFill")));
    }
    switches->addWidget(labelledSwitch(l10n.pdfMarkupDashed(), o.dashed, o.onDashed, QStringLiteral("markupDashed")));
    switches->addStretch(1);
    v->addLayout(switches);
    // Decided once from the given values: turning the switch on only calls onFilled, and the
    // palette appears when the owner builds the panel again with filled set.
    if (o.canFill && o.filled) {
        v->addWidget(new PaletteRow(o.fillColor, o.onFillColor, 102, this));
    }
}

// Each handler holds its own copy of the given style and sends it with one field replaced. Two
// changes made on the same panel therefore both start from that style: bold and then italic would
// send italic without the bold, unless the panel was rebuilt in between.
MarkupTextOptions::MarkupTextOptions(MarkupTextStyle style, std::function<void(MarkupTextStyle)> onStyle,
                                     bool showBackground, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupTextOptions"));
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    auto* v = panelColumn(this);
    auto* row = new QHBoxLayout;
    auto* fonts = new QComboBox;
    fonts->setObjectName(QStringLiteral("markupFont"));
    // The style's id goes through the font lookup first, so the entry marked as current is the
    // font the lookup settles on, not simply the stored text.
    const QString current = markupFontById(style.fontId).id;
    for (const MarkupFont& font : markupFonts()) {
        fonts->addItem(font.label, font.id);
        // Each entry is shown in its own family, at one pixel size, so the list doubles as a
        // preview.
        QFont f(font.family);
        f.setPixelSize(18);
        fonts->setItemData(fonts->count() - 1, f, Qt::FontRole);
        if (font.id == current) {
            fonts->setCurrentIndex(fonts->count() - 1);
        }
    }
    // activated comes only from a choice by the user, unlike currentIndexChanged, so selecting the
    // current font from code is not reported as an edit.
    connect(fonts, &QComboBox::activated, this, [fonts, style, onStyle](int index) {
        const QString id = fonts->itemData(index).toString();
        if (!id.isEmpty()) {
            onStyle(style.copyWith({.fontId = id}));
        }
    });
    row->addWidget(fonts, 1);
    const auto toggle = [&](const QString& text, const QString& tip, bool on, const char* name,
                            std::function<void()> action) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setText(kit::asWritten(text));
        kit::setToolTipText(b, tip);
        b->setCheckable(true);
        b->setChecked(on);
        b->setAutoRaise(true);
        // clicked and not toggled, so that only presses count, never a check set from code. The
        // handlers work from the captured style and do not look at the button's own check.
        connect(b, &QToolButton::clicked, this, [action] { action(); });
        row->addWidget(b);
    };
    toggle(QStringLiteral("B"), l10n.pdfMarkupBold(), style.bold, "markupBold", [style, onStyle] { onStyle(style.copyWith({.bold = !style.bold})); });
    toggle(QStringLiteral("I"), l10n.pdfMarkupItalic(), style.italic, "markupItalic",
           [style, onStyle] { onStyle(style.copyWith({.italic = !style.italic})); });
    const struct {
        MarkupTextAlign align;
        QString tip;
        const char* name;
        const char* glyph;
    } aligns[] = {{MarkupTextAlign::start, l10n.pdfMarkupAlignStart(), "markupAlignStart", "\u21e4"},
                  {MarkupTextAlign::center, l10n.pdfMarkupAlignCenter(), "markupAlignCenter", "\u2194"},
                  {MarkupTextAlign::end, l10n.pdfMarkupAlignEnd(), "markupAlignEnd", "\u21e5"}};
    for (const auto& a : aligns) {
        // Copied out because the handler must not refer to aligns, which is gone once the
        // constructor returns.
        const MarkupTextAlign align = a.align;
        toggle(QString::fromUtf8(a.glyph), a.tip, style.align == align, a.name,
               [style, onStyle, align] { onStyle(style.copyWith({.align = align})); });
    }
    v->addLayout(row);
    v->addWidget(new PaletteRow(style.color, [style, onStyle](quint32 c) { onStyle(style.copyWith({.color = c})); },
                                255, this));
    auto* sizeRow = new QHBoxLayout;
    // The range is 0.012 to 0.1, so the middle step 500 reports 0.056.
    sizeRow->addWidget(valueSlider(l10n.pdfMarkupFontSize(), style.size, 0.012, 0.1,
                                   [style, onStyle](double s) { onStyle(style.copyWith({.size = s})); }, {},
                                   QStringLiteral("markupFontSize")),
                       1);
    if (showBackground) {
        sizeRow->addWidget(labelledSwitch(l10n.pdfMarkupTextBackground(), style.background.has_value(),
                                          [style, onStyle](bool on) {
                                              MarkupTextStyle::Changes c;
                                              if (on) {
                                                  // The alpha 0x66 is 102, the same as that of the
                                                  // palette row below; a default with another alpha
                                                  // could never be ringed there.
                                                  c.background = 0x66CA8A04u;
                                              } else {
                                                  // Changes names only what is to change, so leaving
                                                  // background unset would keep the old one. Removing
                                                  // it needs this separate flag.
                                                  c.noBackground = true;
                                              }
                                              onStyle(style.copyWith(c));
                                          },
                                          QStringLiteral("markupTextBackground")));
    }
    v->addLayout(sizeRow);
    // The palette needs a present background, as it dereferences it for the selection. It comes
    // and goes with the switch only when the panel is rebuilt.
    if (showBackground && style.background) {
        v->addWidget(new PaletteRow(*style.background,
                                    [style, onStyle](quint32 c) { onStyle(style.copyWith({.background = c})); }, 102,
                                    this));
    }
}

// The opacity stops at 0.1, so the slider cannot make an image vanish: step 0 reports 0.1 and not
// 0.
MarkupImageOptions::MarkupImageOptions(double opacity, std::function<void(double)> onOpacity,
                                       MarkupSliderEnd onOpacityEnd, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupImageOptions"));
    auto* v = panelColumn(this);
    v->addWidget(valueSlider(catalogueOf(parent ? parent : this)->pdfMarkupOpacity(), opacity, 0.1, 1, std::move(onOpacity),
                             std::move(onOpacityEnd), QStringLiteral("markupOpacity")));
}

// The table is shared and const: each handler keeps it alive and sends a changed copy through
// onTable, never touching the original. It must not be null. The rows are stacked in a scroll area
// because together they can be taller than the panel may grow.
MarkupTableOptions::MarkupTableOptions(std::shared_ptr<const TableMarkup> table,
                                       std::function<void(std::shared_ptr<const TableMarkup>)> onTable,
                                       MarkupTableOptionActions actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupTableOptions"));
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    auto* outer = kit::column(this, {});
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* v = panelColumn(inner);
    auto* buttons = new QHBoxLayout;
    const struct {
        StripGlyph glyph;
        QString tip;
        std::function<void()> action;
        const char* name;
    } items[] = {{StripGlyph::addRow, l10n.pdfMarkupTableAddRow(), actions.onAddRow, "markupAddRow"},
                 {StripGlyph::addColumn, l10n.pdfMarkupTableAddColumn(), actions.onAddColumn, "markupAddColumn"},
                 {StripGlyph::deleteRow, l10n.pdfMarkupTableDeleteRow(), actions.onDeleteRow, "markupDeleteRow"},
                 {StripGlyph::deleteColumn, l10n.pdfMarkupTableDeleteColumn(), actions.onDeleteColumn,
                  "markupDeleteColumn"}};
    // A stretch before each button and one after the last spread the four evenly. An action left
    // empty disables its button.
    for (const auto& item : items) {
        auto* b = new GlyphButton(item.glyph, item.tip, false, item.action, 44, inner);
        b->setObjectName(QString::fromLatin1(item.name));
        buttons->addStretch(1);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    // Reuses the text panel for the style of the table's text, without the background controls;
    // each new style is wrapped into a copy of the table, so the owner sees table changes only.
    v->addWidget(new MarkupTextOptions(
        table->style, [table, onTable](MarkupTextStyle s) { onTable(table->copyWith({.style = s})); }, false, inner));
    auto* switches = new QHBoxLayout;
    switches->addWidget(labelledSwitch(l10n.pdfMarkupTableHeaderRow(), table->header,
                                       [table, onTable](bool on) { onTable(table->copyWith({.header = on})); },
                                       QStringLiteral("markupTableHeader")));
    switches->addWidget(labelledSwitch(l10n.pdfMarkupTableStriped(), table->zebra.has_value(),
                                       [table, onTable](bool on) {
                                           TableMarkup::Changes c;
                                           if (on) {
                                               // Black with an alpha of 20 out of 255, a light tint
                                               // that lets the page show through. As with the text
                                               // background, switching it off needs the flag below,
                                               // because an unset field means unchanged.
                                               c.zebra = 0x14000000u;
                                           } else {
                                               c.noZebra = true;
                                           }
                                           onTable(table->copyWith(c));
                                       },
                                       QStringLiteral("markupTableStriped")));
    switches->addStretch(1);
    v->addLayout(switches);
    // The header colour is offered only while there is a header row, so switching the header on
    // shows it once the panel has been rebuilt.
    if (table->header) {
        v->addWidget(new KitLabel(l10n.pdfMarkupTableHeaderColor(), kit::smallStyle));
        v->addWidget(new PaletteRow(table->headerFill,
                                    [table, onTable](quint32 c) { onTable(table->copyWith({.headerFill = c})); }, 102,
                                    inner));
    }
    v->addWidget(new KitLabel(l10n.pdfMarkupTableBorder(), kit::smallStyle));
    v->addWidget(new PaletteRow(table->borderColor,
                                [table, onTable](quint32 c) { onTable(table->copyWith({.borderColor = c})); }, 255,
                                inner));
    v->addWidget(valueSlider(l10n.pdfMarkupThickness(), table->borderWidth, 0.0005, 0.006,
                             [table, onTable](double w) { onTable(table->copyWith({.borderWidth = w})); }, {},
                             QStringLiteral("markupBorderWidth")));
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    const QWidget* window = parent ? parent->window() : nullptr;
    // About a third of the window's height, but at least 160: a window 800 high allows 272, one
    // 400 high would give 136 and so gets 160. Without a parent there is no window to measure and
    // 260 is used.
    setMaximumHeight(window ? std::max(160, int(window->height() * 0.34)) : 260);
    // Must follow the filling of inner, whose size hint is read here. Short content gets its full
    // height; content above the limit makes minimum and maximum equal, so the panel stays at the
    // limit and scrolls. Both are worked out once and do not follow a later resize of the window.
    setMinimumHeight(std::min(maximumHeight(), inner->sizeHint().height()));
}

// A page link stores its number as text: "12" is shown as page 12, with no offset added, and text
// that is no number as page 0. Links of other kinds show their value as stored.
QString MarkupLinkOptions::targetText(const LinkMarkup& link, const QWidget* context)
{
    if (link.linkKind == LinkKind::page) {
        bool ok = false;
        const int n = link.value.toInt(&ok);
        return catalogueOf(context)->pdfMarkupLinkPageValue(ok ? n : 0);
    }
    return link.value;
}

// The link is read only while building and is not kept, so it must not be null here, and a changed
// target needs a new panel.
MarkupLinkOptions::MarkupLinkOptions(std::shared_ptr<const LinkMarkup> link, std::function<void()> onEdit,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("markupLinkOptions"));
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    auto* row = kit::row(this, {0, 4, 0, 4});
    // Serves as a plain picture: the empty action disables the button, so it takes no clicks and
    // is drawn in the inactive colour.
    auto* icon = new GlyphButton(StripGlyph::link, QString(), false, {}, 36, this);
    row->addWidget(icon);
    auto* target = new PlainLabel;
    target->setObjectName(QStringLiteral("markupLinkTarget"));
    const QString text = targetText(*link, parent ? parent : this);
    // Cut to 240 pixels with an ellipsis at the end so that a long target cannot push the edit
    // button away; the tooltip keeps the full text.
    target->setText(target->fontMetrics().elidedText(text, Qt::ElideRight, 240));
    kit::setToolTipText(target, text);
    row->addWidget(target, 1);
    auto* edit = new QPushButton(kit::asWritten(l10n.pdfMarkupLinkEdit()));
    edit->setObjectName(QStringLiteral("markupLinkEdit"));
    edit->setProperty("orvelButton", QStringLiteral("text"));
    edit->setEnabled(bool(onEdit));
    connect(edit, &QPushButton::clicked, this, [onEdit] {
        if (onEdit) {
            onEdit();
        }
    });
    row->addWidget(edit);
}

} // namespace orvel

#pragma GCC diagnostic pop
