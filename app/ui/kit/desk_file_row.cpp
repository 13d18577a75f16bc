/*
 * Lays out and paints one list row without child widgets for its tag, texts and star. The
 * constructor puts Part items into an ordinary box layout; the layout asks them for sizes and
 * hands them cells, and paintEvent draws into the places they report. The two text lines each have
 * a ShownLine cache that measuring and painting share, so the size asked for and the text drawn
 * come from the same font and width. Mouse releases are turned into the actions given at
 * construction.
 */
#include "ui/kit/desk_file_row.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace orvel {

// A painted part's place in the row's layout, sized as the widget it stands
// for was: fixed, or a line of text that may shrink and grow across but
// keeps its height.
class DeskFileRow::Part : public QLayoutItem {
public:
    Part(std::function<QSize()> size, bool line) : _size(std::move(size)), _line(line) {}

    QSize sizeHint() const override { return _size(); }
    // A minimum width of 0 lets a long name be squeezed and elided instead of forcing the row
    // wider.
    QSize minimumSize() const override { return _line ? QSize(0, _size().height()) : _size(); }
    QSize maximumSize() const override { return _line ? QSize(QWIDGETSIZE_MAX, _size().height()) : _size(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    // Records the cell only; paintEvent later reads it back through placed().
    void setGeometry(const QRect& rect) override { _cell = rect; }
    QRect geometry() const override { return _cell; }
    // Where the layout would have put the widget: its largest size within the
    // cell, centred in it.
    QRect placed() const
    {
        // A 42 by 28 tag in a cell 42 by 43 lands 7 below the cell's top: (43 - 28) / 2 in whole
        // pixels.
        const QSize s = _cell.size().boundedTo(maximumSize());
        return QRect(_cell.x() + (_cell.width() - s.width()) / 2, _cell.y() + (_cell.height() - s.height()) / 2,
                     s.width(), s.height());
    }

private:
    std::function<QSize()> _size;
    bool _line;
    QRect _cell;
};

namespace {

TextStyle nameStyle(const QWidget* context)
{
    TextStyle s = kit::bodyStyle(context);
    s.size = 16;
    return s;
}

TextStyle detailsStyle(const QWidget* context)
{
    MonoStyleOptions o;
    o.size = 10;
    o.letterSpacing = 0.2;
    return monoStyle(context, o);
}

} // namespace

// Returns the cached width and remeasures when the text or font differs from the cached pair; a
// negative natural means nothing was measured yet.
qreal DeskFileRow::naturalWidth(ShownLine& line, const QFont& font, const QString& text)
{
    if (line.natural < 0 || line.text != text || line.font != font) {
        line.font = font;
        line.text = text;
        const QFontMetricsF m(font);
        line.natural = m.horizontalAdvance(text);
        line.fontHeight = m.height();
        // Forgets the elision too: no laid-out line is -1 wide, so paintLine will choose the shown
        // text afresh.
        line.width = -1;
    }
    return line.natural;
}

// As kit::drawText draws one line, with the shown text kept: a text that
// fits is shown whole without asking for its elision.
void DeskFileRow::paintLine(QPainter& p, ShownLine& line, const QRect& rect, const QString& text,
                            const TextStyle& style, Qt::Alignment align)
{
    const QFont font = kit::fontOf(style, text);
    const qreal natural = naturalWidth(line, font, text);
    const QRectF box(rect);
    // The elided text holds for one width and one direction; a new font or text has already reset
    // width in naturalWidth.
    if (line.width != box.width() || line.direction != layoutDirection()) {
        line.width = box.width();
        line.direction = layoutDirection();
        // Elision replaces newlines and picks among a text's variants, so
        // only a plain text is taken whole on its measured width.
        const bool plain = !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0x9c));
        line.shown = plain && natural <= line.width
                         ? text
                         : QFontMetricsF(font).elidedText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                          Qt::ElideRight, line.width);
    }
    p.setFont(font);
    p.setPen(style.color);
    // The line is as high as the taller of the font and the style's line height, so a tight style
    // does not take room from the glyphs.
    const double lineH = std::max(line.fontHeight, style.lineHeight > 0 ? style.size * style.lineHeight : 0.0);
    const double y = (align & Qt::AlignVCenter) ? box.center().y() - lineH / 2
                     : (align & Qt::AlignBottom) ? box.bottom() - lineH
                                                 : box.top();
    p.drawText(QRectF(box.left(), y, box.width(), lineH), int((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
               line.shown);
}

DeskFileRow::DeskFileRow(const QString& file, const QString& details, DeskFileRowActions actions, bool favorite,
                         QWidget* trailing, QWidget* cloudMark, bool card, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _file(file), _name(QFileInfo(file).fileName()),
      _details(kit::upperCased(this, details)), _card(card)
{
    setMinimumHeight(56);
    auto* row = kit::row(this, {card ? 20 : 0, card ? 12 : 6, card ? 20 : 0, card ? 12 : 7}, 0);
    // The layout owns the parts it is given; the raw pointers kept here stay valid as long as the
    // row's layout does.
    _tag = new Part([] { return QSize(42, 28); }, false);
    row->addItem(_tag);
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Sized on the text's whole width, measured once with what paints it.
    const auto lineSize = [this](ShownLine& line, const TextStyle& style, const QString& text) {
        // Rounding up and adding 1 keeps the cell wider than the measured text, so a line given
        // its full size is not elided: 80.2 becomes 82.
        return QSize(int(std::ceil(naturalWidth(line, kit::fontOf(style, text), text))) + 1,
                     int(kit::textHeight(style, 1)));
    };
    _nameLine = new Part([this, lineSize] { return lineSize(_nameShown, nameStyle(this), _name); }, true);
    _detailsLine = new Part([this, lineSize] { return lineSize(_detailsShown, detailsStyle(this), _details); }, true);
    texts->addItem(_nameLine);
    texts->addItem(_detailsLine);
    // Stretch 1 hands the texts the width left over, which pushes the star, cloud mark and
    // trailing control to the far end.
    row->addLayout(texts, 1);
    if (favorite) {
        row->addSpacing(6);
        // Made only for a favourite; favorite() and paintEvent both read a null pointer as no
        // star.
        _star = new Part([] { return QSize(18, 18); }, false);
        row->addItem(_star);
    }
    if (cloudMark) {
        row->addWidget(cloudMark);
    }
    if (trailing) {
        row->addWidget(trailing);
    }
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_name);
    setAccessibleDescription(_details);
    kit::setAccessibleRole(this, QAccessible::ListItem);
    if (_actions.onTap) {
        kit::setAccessiblePress(this, _actions.onTap);
    }
}

void DeskFileRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const kit::Roles r = kit::roles(this);
    if (_card) {
        kit::paintBox(p, QRectF(rect()).adjusted(8, 6, -8, -6), kit::radius(this, 12), r.surface, r.rule,
                      kit::borderWidth(this));
    } else {
        p.fillRect(QRectF(0, height() - 1, width(), 1), r.divider);
    }

    const QRect tag = _tag->placed();
    const FileTag look = fileTag(this, _file);
    p.save();
    kit::paintBox(p, QRectF(tag), 6, fileTypeTint(this, look.color), {}, 0);
    MonoStyleOptions o;
    o.size = 10;
    o.weight = 700;
    o.letterSpacing = 0;
    o.color = look.color;
    // The text gets a box 82 wide while the clip shows 38 of it, so a tag too long for the badge
    // is cut at the edges rather than elided.
    p.setClipRect(tag.adjusted(2, 0, -2, 0));
    kit::drawText(p, QRectF(tag).adjusted(-20, 0, 20, 0), look.tag, monoStyle(this, o), Qt::AlignCenter);
    p.restore();

    const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter);
    // Uses the same styles as the size functions in the constructor; a different font here would
    // make the two remeasure the shared cache in turn.
    for (const auto& [part, shown, text, style] :
         {std::tuple{_nameLine, &_nameShown, &_name, nameStyle(this)},
          std::tuple{_detailsLine, &_detailsShown, &_details, detailsStyle(this)}}) {
        const QRect line = part->placed();
        p.save();
        p.setClipRect(line);
        paintLine(p, *shown, line, *text, style, leading);
        p.restore();
    }

    if (_star) {
        const QRect star = _star->placed();
        p.save();
        p.setClipRect(star);
        paintKitIcon(p, KitIcon::star, star, r.favorite);
        p.restore();
    }
}

void DeskFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the row and released outside counts as no click.
    if (!rect().contains(event->position().toPoint())) {
        return;
    }
    if (event->button() == Qt::RightButton && _actions.onContextMenu) {
        _actions.onContextMenu(mapTo(window(), event->position().toPoint()));
    } else if (event->button() == Qt::LeftButton && _actions.onTap) {
        _actions.onTap();
    }
}

// The label gets its parent through the layout; the heading itself carries the title as its
// accessible name.
DeskHeading::DeskHeading(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = kit::column(this, {0, 4, 0, 4});
    layout->addWidget(new MonoLabel(title));
    setAccessibleName(title);
    kit::setAccessibleRole(this, QAccessible::Heading);
    kit::setAccessibleLeaf(this);
}

} // namespace orvel
