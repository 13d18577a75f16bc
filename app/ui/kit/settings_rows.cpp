/*
 * Builds settings rows and the outlined groups that hold them, with the icon and switch painted by
 * hand. A row reads its content once in the constructor, which also decides who runs onTap: an
 * action button if there is a label, otherwise the row itself by click or key. Later changes go
 * through setSubtitle, which keeps the stored content, the label and the accessible name in step.
 * Label colours are fixed at construction, while the switch and the row's hover fill read the
 * palette at each paint.
 */
#include "ui/kit/settings_rows.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/chrome_font.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/theme_scope.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

QFont settingsFont(double size, bool bold, const QString& text)
{
    return chromeFont(size, bold, text);
}

QLabel* settingsLabel(const QString& text, double size, bool bold, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(settingsFont(size, bold, text));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // A style sheet colour wins over the palette, so the colour is set in both places. HexArgb
    // keeps the alpha channel, which a plain colour name would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

SettingsIconView::SettingsIconView(SettingsGlyph glyph, int size, QColor color, bool forward, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(std::move(color)), _forward(forward)
{
    setFixedSize(size, size);
    // Clicks on the icon fall through to the widget beneath, so a tappable row also reacts there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    if (const auto* desk = std::get_if<DesktopIcon>(&_glyph)) {
        paintDesktopIcon(painter, *desk, area, _color);
    } else {
        // The last argument is true when exactly one of right to left and _forward holds: a
        // forward glyph is flipped in a left-to-right layout and left alone in a right-to-left
        // one, and other glyphs the other way round.
        paintKitIcon(painter, std::get<KitIcon>(_glyph), area, _color, (layoutDirection() == Qt::RightToLeft) != _forward);
    }
}

SettingsSwitch::SettingsSwitch(bool on, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 40 by 22 widget leaves a 38 by 20 track and a knob 14 across. The knob's left edge is at
    // 1 + 3 = 4 on the left side and at 39 - 3 - 14 = 22 on the right.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(isChecked() ? desk.accent : desk.border, 1));
    painter.setBrush(isChecked() ? desk.accent : desk.sunken);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = track.height() - 6;
    // On means the right end in a left-to-right layout and the left end in a right-to-left one.
    const bool right = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const double x = right ? track.right() - 3 - knob : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(Qt::white) : desk.muted);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(desk.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

SettingsRow::SettingsRow(SettingsRowContent spec, QWidget* parent) : QWidget(parent), _spec(std::move(spec))
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    setMinimumHeight(minimumHeight);
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent needs because
    // it tests underMouse().
    setAttribute(Qt::WA_Hover);
    auto* layout = kit::row(this, {16, 10, 16, 10}, 14);
    layout->addWidget(new SettingsIconView(_spec.icon, 20, desk.text, false, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = settingsLabel(_spec.title, 14, true, desk.text, this);
    title->setObjectName(QStringLiteral("settingsRowTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    _subtitle = settingsLabel(_spec.subtitle, 12.5, false, desk.muted, this);
    _subtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
    _subtitle->setWordWrap(true);
    // The label is built even for an empty subtitle and only hidden, so setSubtitle can fill and
    // show it later without touching the layout.
    _subtitle->setVisible(!_spec.subtitle.isEmpty());
    texts->addWidget(_subtitle);
    layout->addLayout(texts, 1);

    if (!_spec.value.isEmpty()) {
        auto* value = settingsLabel(_spec.value, 13, false, desk.muted, this);
        value->setObjectName(QStringLiteral("settingsRowValue"));
        layout->addWidget(value, 0, Qt::AlignVCenter);
    }
    if (_spec.dot) {
        auto* dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("settingsRowDot"));
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(_spec.dot->name()));
        layout->addWidget(dot, 0, Qt::AlignVCenter);
    }
    if (_spec.trailing) {
        // From here the row owns the trailing widget and deletes it with itself, so a caller must
        // not put the same widget in two rows.
        _spec.trailing->setParent(this);
        layout->addWidget(_spec.trailing, 0, Qt::AlignVCenter);
    }
    if (!_spec.actionLabel.isEmpty()) {
        auto* action = new QPushButton(kit::asWritten(_spec.actionLabel), this);
        action->setObjectName(QStringLiteral("settingsRowAction"));
        action->setFont(settingsFont(13, true, _spec.actionLabel));
        action->setCursor(Qt::PointingHandCursor);
        // The button's handler keeps its own copy of onTap and checks it, since a label may come
        // without an action; the row stays untappable either way.
        auto tap = _spec.onTap;
        connect(action, &QPushButton::clicked, this, [tap] {
            if (tap) {
                tap();
            }
        });
        layout->addWidget(action, 0, Qt::AlignVCenter);
    } else if (_spec.onTap) {
        // Set only where onTap is known to be non-empty. The mouse and key handlers rely on this
        // and call the function unchecked; calling an empty std::function would throw.
        _tappable = true;
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The chevron marks a tappable row, but a trailing control takes its place at the end.
        if (!_spec.trailing) {
            layout->addWidget(new SettingsIconView(KitIcon::chevronBack, 16, desk.muted, true, this), 0, Qt::AlignVCenter);
        }
    }
    setAccessibleName(accessibleText());
}

void SettingsRow::setSubtitle(const QString& subtitle)
{
    _spec.subtitle = subtitle;
    _subtitle->setText(subtitle);
    // The font is chosen with the text as an input, so new text needs the font worked out again.
    _subtitle->setFont(settingsFont(12.5, false, subtitle));
    _subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleName(accessibleText());
}

QString SettingsRow::accessibleText() const
{
    QStringList parts;
    for (const QString& part : {_spec.title, _spec.value, _spec.subtitle}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(", "));
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Releasing outside the row cancels the tap, as with an ordinary button.
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The tap may rebuild the section and delete this row.
        auto tap = _spec.onTap;
        tap();
    }
}

void SettingsRow::keyPressEvent(QKeyEvent* event)
{
    if (_tappable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // Runs from a local copy for the same reason as in mouseReleaseEvent, and returns without
        // touching the row again.
        auto tap = _spec.onTap;
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    // A row that can't be tapped gets no highlight, so it doesn't look clickable.
    if (!_tappable || !(underMouse() || hasFocus())) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), DesktopThemeContext::desk(this).hover);
}

SettingsGroup::SettingsGroup(const QString& heading, QWidget* parent) : QWidget(parent)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    auto* layout = kit::column(this, {}, 8);
    if (!heading.isEmpty()) {
        const QString upper = kit::upperCased(this, heading);
        auto* label = settingsLabel(upper, 11.5, true, desk.muted, this);
        label->setObjectName(QStringLiteral("settingsGroupHeading"));
        // Assistive tools get the heading as written rather than in capitals.
        label->setAccessibleName(heading);
        layout->addWidget(label);
    }
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("settingsGroupBox"));
    _box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the fill and the border on the box; a bare rule would be inherited by
    // the widgets inside it.
    _box->setStyleSheet(QStringLiteral("#settingsGroupBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(desk.panel.name(QColor::HexArgb), desk.border.name(QColor::HexArgb)));
    // The one-pixel margins keep the rows, and their hover fill, off the box's border.
    _rows = kit::column(_box, {1, 1, 1, 1}, 0);
    layout->addWidget(_box);
}

void SettingsGroup::add(QWidget* row)
{
    // The divider goes in before a row instead of after it, so none trails the last row: three
    // rows make five layout items.
    if (_rows->count() > 0) {
        auto* divider = new QWidget(_box);
        divider->setFixedHeight(1);
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(DesktopThemeContext::desk(this).border.name(QColor::HexArgb)));
        _rows->addWidget(divider);
    }
    row->setParent(_box);
    _rows->addWidget(row);
}

} // namespace orvel
