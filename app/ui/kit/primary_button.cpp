/*
 * Runs an action on a click and shows a spinner while busy. Each change of state goes through
 * refresh, which brings the enabled state, spinner, accessible name, tooltip and picture into
 * line. The tooltip check and the painting measure the same text with the same style and room, so
 * they agree on when a label needs more than one line.
 */
#include "ui/kit/primary_button.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/spinner.h"
#include "ui/kit/wrapped_lines.h"
#include "ui/theme/style_builders.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orvel {

namespace {
constexpr int buttonHeight = 56;
// Room the icon, its gap and the padding keep beside the label.
constexpr double besideLabel = 80;

TextStyle labelStyle(const QWidget* button, const QColor& ink)
{
    TextStyle s = heroStyle(button, 16, ink);
    s.letterSpacing = -0.2;
    s.lineHeight = 0;
    return s;
}

// A label too long for one line (a long translation) takes two rather than
// being cut.
constexpr int labelLines = 2;
} // namespace

PrimaryButton::PrimaryButton(const QString& label, std::function<void()> onPressed, KitIcon icon, bool busy,
                             std::optional<QString> busyLabel, QWidget* parent)
    : QAbstractButton(parent), _label(label), _hasAction(bool(onPressed)), _icon(icon), _busy(busy),
      _busyLabel(std::move(busyLabel)), _turn(new QVariantAnimation(this))
{
    if (onPressed) {
        connect(this, &QAbstractButton::clicked, this, [this, onPressed] {
            // Holds even if outside code enables the button while it is busy.
            if (!_busy) {
                onPressed();
            }
        });
    }
    _turn->setStartValue(0.0);
    _turn->setEndValue(1.0);
    _turn->setDuration(1000);
    // Loops without end, one turn a second; refresh stops it when not busy, so an idle button is
    // not repainted for it.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    refresh();
}

void PrimaryButton::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void PrimaryButton::refresh()
{
    // _hasAction keeps a button without a callback disabled once the busy state ends.
    setEnabled(_hasAction && !_busy);
    if (_busy) {
        // Starting an animation that already runs does nothing, so setting busy twice does not
        // make the spinner jump.
        _turn->start();
    } else {
        _turn->stop();
    }
    setAccessibleName(shownText());
    showCut();
    update();
}

double PrimaryButton::labelRoom() const
{
    // If the shadow room is 4, a button 240 wide leaves 156 for the label.
    return width() - kit::shadowRoom(this, 4) - besideLabel;
}

void PrimaryButton::showCut()
{
    const QString text = shownText();
    const TextStyle s = labelStyle(this, {});
    bool cut = false;
    // Wrapping is worked out only for a label wider than one line, and only once the button has a
    // width; the label counts as cut from the third line on.
    if (width() > 0 && kit::textWidth(s, text) + 2 > labelRoom()) {
        const QStringList lines = kit::wrappedLines(text, kit::fontOf(s, text), labelRoom());
        cut = lines.size() > labelLines;
    }
    kit::setCutTooltip(this, text, cut);
}

void PrimaryButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    showCut();
}

bool PrimaryButton::hasShadow() const
{
    return isEnabled() && !_busy;
}

QString PrimaryButton::shownText() const
{
    if (!_busy) {
        return _label;
    }
    // A busy label that is set but empty still counts and is shown as it is.
    if (_busyLabel) {
        return *_busyLabel;
    }
    try {
        // If the lookup throws a std::exception, the English text stands in, so painting and
        // refresh carry on.
        return l10nOf(this).uiWorking();
    } catch (const std::exception&) {
        return QStringLiteral("Working…");
    }
}

QSize PrimaryButton::sizeHint() const
{
    return {240, buttonHeight + int(kit::shadowRoom(this, 4))};
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const double room = kit::shadowRoom(this, 4);
    const QRectF box(0, 0, width() - room, buttonHeight);
    const bool on = isEnabled();
    kit::paintBox(p, box, kit::radius(this, 16), on ? r.highlightFill : r.canvas, r.rule, kit::borderWidth(this),
                  hasShadow() ? kit::shadow(this, 4) : QList<BoxShadow>{});
    const QColor ink = on ? r.highlightText : (_busy ? r.body : r.quiet);
    const TextStyle s = labelStyle(this, ink);
    const QString text = shownText();
    const double fullW = kit::textWidth(s, text) + 2;
    // Compares the width before it is capped; a label that wraps takes the whole room.
    const int lines = fullW > labelRoom() ? labelLines : 1;
    const double textW = std::min(fullW, labelRoom());
    const double iconW = _busy ? 18 : 22;
    const double total = textW + 12 + iconW;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The label leads and the arrow follows it, as the text reads.
    double start = box.center().x() - total / 2;
    QRectF textRect(start, 0, textW, buttonHeight);
    QRectF iconRect(start + textW + 12, box.center().y() - iconW / 2, iconW, iconW);
    if (rtl) {
        // Mirrors each box within the button. In a box 236 wide with a text of 100 and the icon of
        // 22, the text at 51 moves to 85 and the icon at 163 moves to 51.
        textRect.moveLeft(box.width() - textRect.right());
        iconRect.moveLeft(box.width() - iconRect.right());
    }
    kit::drawText(p, textRect, text, s, Qt::AlignHCenter | Qt::AlignVCenter, lines);
    if (_busy) {
        paintSpinner(p, iconRect, 2.2, r.body, _turn->currentValue().toDouble());
    } else {
        paintKitIcon(p, _icon, iconRect, ink, rtl);
    }
}

} // namespace orvel
