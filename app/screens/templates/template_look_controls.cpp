/*
 * Draws the step bar, font rows and accent chips by hand: paintEvent looks up the theme's colours
 * and roles at each paint and stores none of them. Selection and progress are fixed in the
 * constructors and have no setters, so a changed choice needs new widgets. Clicks leave through
 * the callback given at construction. The pixel sums in the size hints mirror the offsets in the
 * paint code, so the two have to change together.
 */
#include "screens/templates/template_look_controls.h"

#include "services/templates/template_document.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/step_cell.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace orvel {

namespace {

class StepCell : public QAbstractButton {
public:
    StepCell(int index, int count, bool current, bool done, QString label)
        : _index(index), _count(count), _current(current), _done(done), _label(std::move(label))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(_label);
        setAccessibleName(QStringLiteral("%1. %2").arg(index + 1).arg(_label));
        kit::setAccessibleRole(this, QAccessible::Button);
        kit::setAccessibleSelected(this, current);
    }
    // 32 for the circle, 6 for the gap and one line of label; paintEvent starts the label at 38,
    // the sum of the first two.
    QSize sizeHint() const override { return {96, 32 + 6 + int(kit::textHeight(labelStyle()))}; }
    QSize minimumSizeHint() const override { return {48, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const double cx = width() / 2.0;
        const QRectF circle(cx - 16, 0, 32, 32);
        p.setPen(QPen(colors.stroke, kit::borderWidth(this, 1.5)));
        // The outer ends stay open: with three cells, index 0 passes false and true, index 1 true
        // twice, index 2 true and false.
        kit::paintStepConnectors(p, this, circle, _index > 0, _index < _count - 1);
        const QColor fill = _current ? colors.accent : colors.surface;
        const QColor ink = _current ? colors.onAccent : colors.ink;
        p.setBrush(fill);
        // A pen is centred on its outline, and the circle's box starts at the cell's top edge, so
        // without this inset the upper stroke would be cut off.
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        if (_done) {
            paintKitIcon(p, KitIcon::check, circle.adjusted(7, 7, -7, -7), ink);
        } else {
            TextStyle number = kit::mono(this, ink, 13, 0, 700);
            kit::drawText(p, circle, QString::number(_index + 1), number, Qt::AlignCenter);
        }
        TextStyle label = labelStyle();
        // Bold is set on this copy only; labelStyle() also feeds the size hint and stays at the
        // normal weight.
        if (_current) {
            label.weight = 700;
        }
        kit::drawText(p, QRectF(0, 38, width(), height() - 38), _label, label, Qt::AlignHCenter | Qt::AlignTop);
    }

private:
    TextStyle labelStyle() const { return kit::smallStyle(this).withColor(kit::colorsFor(this).ink); }

    int _index;
    int _count;
    bool _current;
    bool _done;
    QString _label;
};

// A choice of the look panel: named label for the screen reader, a button
// that says whether it is the selected one, running onTap (if any) on a click.
void setUpChoice(QAbstractButton* button, const QString& label, bool selected, std::function<void()> onTap)
{
    button->setText(label);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    kit::setAccessibleRole(button, QAccessible::Button);
    kit::setAccessibleSelected(button, selected);
    // The lambda owns the callback, and with the button as context the connection ends with it. An
    // empty std::function would throw when called, hence the test inside.
    QObject::connect(button, &QAbstractButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
}

} // namespace

// The number of cells follows names; a label missing at some index becomes an empty text. current
// is the step on show, reached the furthest one that may be opened. With four steps, current 1 and
// reached 2, cell 0 has the check mark, cell 1 the accent fill, and cells 2 and 3 plain numbers;
// the flag given to addStepCell is true for 0 and 2 only.
TemplateStepBar::TemplateStepBar(QStringList names, QStringList labels, int current, int reached,
                                 std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tpl-step-bar"));
    auto* row = kit::row(this, {0, 4, 0, 4}, 0);
    const int count = int(names.size());
    for (int i = 0; i < count; ++i) {
        auto* cell = new StepCell(i, count, i == current, i < current, labels.value(i));
        cell->setObjectName(QStringLiteral("tpl-step-") + names[i]);
        // An empty onTap is passed on as an empty function; wrapping it in the lambda would hide
        // that it is empty and throw on a tap.
        kit::addStepCell(row, cell, i != current && i <= reached,
                         onTap ? std::function<void()>([onTap, i] { onTap(i); }) : nullptr);
        _cells << cell;
    }
}

// The 8 is the row's top and bottom margin of 4 each; 60 stands in when there are no cells to
// measure.
QSize TemplateStepBar::sizeHint() const
{
    return {320, _cells.isEmpty() ? 60 : _cells.first()->sizeHint().height() + 8};
}

TemplateFontRow::TemplateFontRow(QString family, QString label, QString sample, bool selected,
                                 std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _family(std::move(family)), _label(std::move(label)), _sample(std::move(sample)),
      _selected(selected)
{
    setObjectName(QStringLiteral("tpl-font-") + _family);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setUpChoice(this, _label, selected, std::move(onTap));
}

// Finding Arabic among the scripts is enough, so a sample mixing Latin and Arabic counts as right
// to left.
bool TemplateFontRow::sampleRightToLeft() const
{
    return scriptsOf(_sample).contains(FontScript::arabic);
}

// With a name line of height n this gives n + 58. paintEvent takes 11 off the top and bottom,
// leaving n + 36 for the name, the gap of 4 and the sample line of 30 (size 20 at line height
// 1.5), so 2 pixels are spare.
QSize TemplateFontRow::sizeHint() const
{
    return {320, 12 + int(kit::textHeight(kit::mono(this, std::nullopt, 10.5))) + 4 + 30 + 12};
}

void TemplateFontRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    const kit::Roles roles = kit::roles(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_selected) {
        kit::paintBox(p, box, kit::radius(this, 12), roles.selection, colors.stroke, kit::borderWidth(this, 1.5));
    } else {
        kit::paintBox(p, box, kit::radius(this, 12), colors.surface, colors.hairline, kit::borderWidth(this, 1));
    }
    const QColor ink = _selected ? roles.selectedText : colors.ink;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double checkRoom = _selected ? 32 : 0;
    QRectF inner = box.adjusted(14, 10, -14, -10);
    // The check sits at the trailing end, which is the left one in a right-to-left layout. The
    // text gives up 32 pixels there: 20 for the icon and 12 of gap.
    if (_selected) {
        const QRectF check = rtl ? QRectF(inner.left(), inner.center().y() - 10, 20, 20)
                                 : QRectF(inner.right() - 20, inner.center().y() - 10, 20, 20);
        paintKitIcon(p, KitIcon::check, check, ink);
        inner = rtl ? inner.adjusted(checkRoom, 0, 0, 0) : inner.adjusted(0, 0, -checkRoom, 0);
    }
    const TextStyle name = kit::mono(this, ink, 10.5, 0.6, 600);
    const double nameHeight = kit::textHeight(name);
    kit::drawText(p, QRectF(inner.left(), inner.top(), inner.width(), nameHeight), kit::upperCased(this, _label), name,
                  Qt::AlignLeading | Qt::AlignVCenter);
    TextStyle sample;
    sample.family = _family;
    sample.size = 20;
    sample.lineHeight = 1.5;
    sample.color = ink;
    const QRectF line(inner.left(), inner.top() + nameHeight + 4, inner.width(), 30);
    // The sample line runs in its own script's direction.
    const bool sampleRtl = sampleRightToLeft();
    const QFont font = kit::fontOf(sample, _sample);
    p.setFont(font);
    p.setPen(ink);
    // The text is drawn without wrapping, so it is shortened to the line's width first; otherwise
    // a long sample would run on past the row's inner edge.
    const QString shown = QFontMetrics(font).elidedText(_sample, Qt::ElideRight, int(line.width()));
    // The side is already chosen from the sample's direction. Without AlignAbsolute Qt would
    // mirror it again for right-to-left text and put an Arabic sample on the left.
    QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (sampleRtl ? Qt::AlignRight : Qt::AlignLeft));
    option.setTextDirection(sampleRtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    p.drawText(line, shown, option);
}

TemplateColourChip::TemplateColourChip(QRgb colour, QString name, bool selected, std::function<void()> onTap,
                                       QWidget* parent)
    : QAbstractButton(parent), _colour(colour), _name(std::move(name)), _selected(selected)
{
    // The hex name includes the alpha byte: opaque blue, 0xff0000ff, gives tpl-colour-ff0000ff.
    setObjectName(QStringLiteral("tpl-colour-") + QString::number(colour, 16));
    setUpChoice(this, _name, selected, std::move(onTap));
}

// Lead 12, dot 16, gap 8, the name, tail 14, and 22 more for the check (16 and a gap of 6). A name
// 60 wide makes an unselected chip of 110, in which paintEvent gives the text 37 to 101, 4 pixels
// more than it needs.
QSize TemplateColourChip::sizeHint() const
{
    const TextStyle style = kit::smallStyle(this);
    return {int(12 + 16 + 8 + kit::textWidth(style, _name) + 14 + (_selected ? 22 : 0)), 36};
}

void TemplateColourChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    const kit::Roles roles = kit::roles(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor fill = _selected ? roles.selection : colors.surface;
    const QColor ink = _selected ? roles.selectedText : colors.ink;
    kit::paintBox(p, box, box.height() / 2, fill, _selected ? colors.stroke : colors.hairline,
                  kit::borderWidth(this, _selected ? 1.5 : 1));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // x is the leading edge of the next item. In a right-to-left layout it starts at the right and
    // moves left, so an item's box begins at x - 16 there.
    double x = rtl ? box.right() - 12 : box.left() + 12;
    if (_selected) {
        const QRectF check(rtl ? x - 16 : x, box.center().y() - 8, 16, 16);
        paintKitIcon(p, KitIcon::check, check, ink);
        x += rtl ? -22 : 22;
    }
    const QRectF dot(rtl ? x - 16 : x, box.center().y() - 8, 16, 16);
    p.setPen(QPen(colors.stroke, 1));
    // fromRgba keeps the alpha byte, which the plain QColor constructor for a QRgb ignores.
    p.setBrush(QColor::fromRgba(_colour));
    p.drawEllipse(dot);
    x += rtl ? -24 : 24;
    const TextStyle style = kit::smallStyle(this).withColor(ink);
    const QRectF text = rtl ? QRectF(box.left() + 8, box.top(), x - box.left() - 8, box.height())
                            : QRectF(x, box.top(), box.right() - x - 8, box.height());
    kit::drawText(p, text, _name, style, Qt::AlignLeading | Qt::AlignVCenter);
}

} // namespace orvel
