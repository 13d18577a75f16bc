/*
 * Pairs a name in a fixed column with a selectable value and keeps the two aligned as the theme
 * changes. The constructor builds both labels and dresses them once; event() dresses them again,
 * since the styles are looked up from the widget itself.
 */
#include "ui/kit/info_row.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace orvel {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* row = kit::row(this, {0, 7, 0, 7}, 0);
    _name = new KitLabel(label, kit::smallStyle, 1, Qt::AlignLeading | Qt::AlignVCenter);
    _name->setFixedWidth(110);
    row->addWidget(_name, 0, Qt::AlignTop);
    _value = new PlainLabel(value);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _value->setWordWrap(true);
    _value->setContentsMargins(0, 0, 0, 0);
    _value->setIndent(0);
    _value->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    row->addWidget(_value, 1, Qt::AlignTop);
    dress();
}

bool InfoRow::event(QEvent* event)
{
    // A new parent, a show or a palette change can each alter what the style lookup returns, so
    // the row reads it afresh before the base class handles the event.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
        event->type() == QEvent::PaletteChange) {
        dress();
    }
    return QWidget::event(event);
}

void InfoRow::dress()
{
    // The value in the body style; the label is as tall as the value's first
    // line, so both share one centre line.
    const TextStyle body = kit::bodyStyle(this);
    const QFont font = kit::fontOf(body, _value->text());
    // Set only on a difference, so a repeat call with nothing new leaves the label alone.
    if (_value->font() != font) {
        _value->setFont(font);
    }
    QPalette pal = _value->palette();
    if (pal.color(QPalette::WindowText) != body.color) {
        pal.setColor(QPalette::WindowText, body.color);
        _value->setPalette(pal);
    }
    _name->setFixedHeight(QFontMetrics(font).height());
}

} // namespace orvel
