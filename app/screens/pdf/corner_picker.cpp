/*
 * Draws and manages a set of checkable chips, one for each page corner. The constructor builds the
 * chips and wires a click first to setCorner, which records the corner and sets the check mark of
 * every chip, and then to the caller's callback. A chip's place in the list doubles as its
 * corner's enum value, so the two orders must agree.
 */
#include "screens/pdf/corner_picker.h"

#include "ui/catalogue_of.h"
#include "l10n/app_localizations.h"
#include "ui/kit/kit_paint.h"

#include <QAbstractButton>
#include <QPainter>

namespace orvel {

namespace {

// A choice chip: a rounded outline, filled with the highlight when selected.
class CornerChip : public QAbstractButton {
public:
    explicit CornerChip(const QString& label)
    {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("cornerChip"));
    }

    QSize sizeHint() const override
    {
        const TextStyle style = kit::bodyStyle(this);
        // Leaves 16 on each side of the text. The height of 36 is twice the 18 that paintEvent
        // passes as the radius, which rounds the ends.
        return {int(kit::textWidth(style, text())) + 32, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const kit::Roles roles = kit::roles(this);
        // Half a pixel inward puts the one-wide outline on pixel centres, where it stays sharp and
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        kit::paintBox(p, box, kit::radius(this, 18), on ? roles.highlightFill : roles.surface,
                      on ? roles.highlightFill : roles.rule, 1);
        TextStyle style = kit::bodyStyle(this);
        style.color = on ? roles.highlightText : roles.body;
        kit::drawText(p, box, text(), style, Qt::AlignCenter);
        if (hasFocus()) {
            kit::paintBox(p, box.adjusted(1.5, 1.5, -1.5, -1.5), kit::radius(this, 16), Qt::transparent, roles.body, 1);
        }
    }
};

} // namespace

CornerPicker::CornerPicker(sheaf::PdfCorner corner, std::function<void(sheaf::PdfCorner)> onChanged, QWidget* parent)
    : WrapRow(8, 8, parent), _corner(corner), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("cornerPicker"));
    const AppLocalizations& l10n = l10nOf(parent);
    const QList<QPair<sheaf::PdfCorner, QString>> corners{
        {sheaf::PdfCorner::topLeft, l10n.uiCornerTopLeft()},
        {sheaf::PdfCorner::topRight, l10n.uiCornerTopRight()},
        {sheaf::PdfCorner::bottomLeft, l10n.uiCornerBottomLeft()},
        {sheaf::PdfCorner::bottomRight, l10n.uiCornerBottomRight()},
    };
    for (const auto& [value, label] : corners) {
        auto* chip = new CornerChip(label);
        chip->setChecked(value == corner);
        const sheaf::PdfCorner chosen = value;
        connect(chip, &QAbstractButton::clicked, this, [this, chosen] {
            // The selection moves before the callback runs, so corner() already gives the new
            // value there.
            setCorner(chosen);
            if (_onChanged) {
                _onChanged(chosen);
            }
        });
        _chips.append(chip);
        addWidget(chip);
    }
}

void CornerPicker::setCorner(sheaf::PdfCorner corner)
{
    _corner = corner;
    const int chosen = int(corner);
    for (int i = 0; i < int(_chips.size()); ++i) {
        // A click on the selected chip has just unchecked it; setting every chip checks it again.
        _chips[i]->setChecked(i == chosen);
    }
}

} // namespace orvel
