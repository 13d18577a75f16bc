/*
 * Draws the route and the progress bar of the journey. A JourneyStepRow sets a JourneyMarkColumn
 * beside the step's texts and gets its buttons from journeyKeyCap, all while it is constructed.
 * Marks are painted in the colours the step carries, whereas connectors and bar segments look
 * theirs up from the widget at each paint.
 */
#include "screens/signing/journey_widgets.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/key_button.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/orvel_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvel {

QAbstractButton* journeyKeyCap(const QString& objectName, const QString& label, std::function<void()> onTap,
                               std::optional<QString> accessibleLabel, QWidget* parent)
{
    auto* text = new KitLabel(label, [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).ink, 12, 0.6, 600); });
    // The new label has no parent yet, so the upper-casing is given the parent widget to work
    // from.
    text->setText(kit::upperCased(parent, label));
    KeyButtonOptions options;
    options.onTap = std::move(onTap);
    options.radius = 12;
    options.padding = QMargins(14, 8, 14, 8);
    // Unless the caller names another text, assistive tools get the label as written, not the
    // upper-cased form on the key.
    options.accessibleLabel = accessibleLabel.value_or(label);
    auto* key = new KeyButton(text, options, parent);
    key->setObjectName(objectName);
    // Maximum keeps the key from growing past its own width when the layout has room to spare.
    key->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return key;
}

JourneyMarkColumn::JourneyMarkColumn(JourneyMarker marker, JourneyLine line, QWidget* parent)
    : QWidget(parent), _marker(std::move(marker)), _line(line)
{
    // As wide as the larger mark, so that 16 and 24 pixel marks share one centre line and the
    // connectors of all rows line up.
    setFixedWidth(24);
    // Expanding in height lets the column follow the texts beside it, which gives the connector
    // its length.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void paintJourneyDashes(QPainter& p, double centreX, double top, double bottom, const QColor& color)
{
    // Dashes of 6 with gaps of 6, the last one cut at bottom. From 28 to 58 they cover 30 to 36,
    // 42 to 48 and 54 to 58.
    for (double y = top + 2; y < bottom; y += 12) {
        p.fillRect(QRectF(centreX - 2, y, 4, std::min(6.0, bottom - y)), color);
    }
}

void JourneyMarkColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    const double size = _marker.size;
    // Centred across and flush with the top: a 16 pixel mark spans x 4 to 20 in the 24 pixel
    // column, and its connector starts at y 20.
    const QRectF box((width() - size) / 2.0, 0, size, size);
    const double centreX = width() / 2.0;
    // The connector starts below the mark and runs to the row's end, where
    // the next row's mark begins.
    const double top = size + 4;
    if (_line == JourneyLine::solid) {
        // The height is held at zero or more for a row shorter than its mark.
        p.fillRect(QRectF(centreX - 2, top, 4, std::max(0.0, height() - top)), colors.accent);
    } else if (_line == JourneyLine::dashed) {
        paintJourneyDashes(p, centreX, top, height(), colors.inactive);
    }
    // Filled marks need no outline; the square and the ring set their own pen below.
    p.setPen(Qt::NoPen);
    switch (_marker.kind) {
    case JourneyMarkerKind::dot:
        p.setBrush(_marker.color);
        p.drawEllipse(box);
        break;
    case JourneyMarkerKind::square:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(_marker.color, 2));
        // A 2 pixel pen reaches 1 pixel to either side of its path, so the inset keeps the outline
        // within the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        break;
    case JourneyMarkerKind::check: {
        p.setBrush(_marker.background);
        if (_marker.square) {
            p.drawRoundedRect(box, 6, 6);
        } else {
            p.drawEllipse(box);
        }
        // The glyph is 15 pixels wide around the centre of the mark: in a 24 pixel box it runs
        // from 4.5 to 19.5.
        const QRectF mark(box.center() - QPointF(7.5, 7.5), QSizeF(15, 15));
        paintKitIcon(p, KitIcon::check, mark, _marker.color);
        break;
    }
    case JourneyMarkerKind::cross: {
        p.setBrush(_marker.color);
        p.drawEllipse(box);
        const QRectF mark(box.center() - QPointF(7.5, 7.5), QSizeF(15, 15));
        paintKitIcon(p, KitIcon::close, mark, Qt::white);
        break;
    }
    case JourneyMarkerKind::ring:
        p.setBrush(_marker.background);
        p.setPen(QPen(_marker.color, 4));
        // Inset by half the 4 pixel pen: the ring's outer edge is 24 across and the centre left
        // inside it 16.
        p.drawEllipse(box.adjusted(2, 2, -2, -2));
        break;
    }
}

JourneyStepRow::JourneyStepRow(const JourneyStep& step, bool last, const QString& nudgeCaption, bool busy,
                               std::function<void()> onNudge, std::function<void()> onSignHere, QWidget* parent)
    : QWidget(parent), _step(step)
{
    auto* row = kit::row(this, {0, 0, 0, last ? 0 : 18}, 14);
    auto* marks = new JourneyMarkColumn(step.marker, step.line, this);
    marks->setObjectName(QStringLiteral("journeyMark"));
    row->addWidget(marks);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 2, 0, 0);
    text->setSpacing(4);
    // Copied by value because the style function can run after this constructor, when a reference
    // to step might no longer hold.
    const bool dim = step.dim;
    auto* title = new KitLabel(step.title, [dim](const QWidget* w) {
        TextStyle s = kit::bodyStyle(w);
        s.weight = 700;
        s.size = 16;
        s.color = dim ? kit::colorsFor(w).inkMuted : kit::colorsFor(w).ink;
        return s;
    }, 2, Qt::AlignLeading | Qt::AlignTop);
    title->setObjectName(QStringLiteral("journeyStepTitle"));
    text->addWidget(title);
    auto* subtitle = new KitLabel(kit::upperCased(parent, step.subtitle),
                                  [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).inkMuted, 11, 0.6); }, 2,
                                  Qt::AlignLeading | Qt::AlignTop);
    subtitle->setObjectName(QStringLiteral("journeyStepSubtitle"));
    text->addWidget(subtitle);
    if (step.timeline) {
        auto* timeline = new KitLabel(kit::upperCased(parent, *step.timeline),
                                      [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).inkMuted, 10, 0.4); },
                                      3, Qt::AlignLeading | Qt::AlignTop);
        timeline->setObjectName(QStringLiteral("journeyStepTimeline"));
        text->addWidget(timeline);
    }
    // A key appears only when the step asks for it and the caller passed a handler. With neither
    // key, the button line and its top margin are left out.
    const bool signHere = step.signHere.has_value() && onSignHere;
    const bool nudge = step.nudge && onNudge;
    if (signHere || nudge) {
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 6, 0, 0);
        buttons->setSpacing(10);
        if (signHere) {
            // The recipient's index goes into the object name, as in "journeySignHere-2", because
            // several rows may offer this key at once.
            QAbstractButton* key = journeyKeyCap(QStringLiteral("journeySignHere-%1").arg(*step.signHere),
                                                 catalogueOf(this)->signInPersonHere(), onSignHere, std::nullopt, this);
            // busy is read only here, while the row is built; nothing in this constructor follows
            // later changes.
            key->setEnabled(!busy);
            buttons->addWidget(key);
        }
        if (nudge) {
            QAbstractButton* key = journeyKeyCap(QStringLiteral("journeyNudge"), nudgeCaption, onNudge, std::nullopt, this);
            key->setEnabled(!busy);
            buttons->addWidget(key);
        }
        // Takes up the spare width so that the keys stay together at the leading edge.
        buttons->addStretch(1);
        text->addLayout(buttons);
    }
    row->addLayout(text, 1);
}

JourneyProgressBar::JourneyProgressBar(int filled, int total, QWidget* parent)
    : QWidget(parent), _filled(filled), _total(total)
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void JourneyProgressBar::paintEvent(QPaintEvent*)
{
    // Also keeps the division by _total below from meeting zero.
    if (_total <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const OrvelColors& colors = kit::colorsFor(this);
    const double gap = 4;
    // Width left after the gaps, shared equally: 296 pixels for 3 people give (296 - 8) / 3 = 96,
    // with segments at 0, 100 and 200. The floor of 1 keeps segments visible in a very narrow bar.
    const double segment = std::max(1.0, (width() - gap * (_total - 1)) / _total);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < _total; ++i) {
        const double x = i * (segment + gap);
        // Right to left the positions are mirrored, so the first segment of that example starts at
        // 200 and the bar fills from the right.
        const QRectF box(rtl ? width() - x - segment : x, 0, segment, 8);
        // Fills by number, not by person: two of three colours the first two segments, whoever
        // signed.
        p.setBrush(i < _filled ? colors.success : colors.surfaceMuted);
        p.drawRoundedRect(box, 4, 4);
    }
}

} // namespace orvel
