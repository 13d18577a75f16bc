/*
 * Lays out checkable buttons in a scroll area without visible bars and reports taps without moving
 * the selection itself. A tap puts the checked marks back to the stored index, then hands the
 * tapped index to the callback; the marks move once the owner calls setSelected. Each button
 * paints from its own checked state, so the stored index and those states have to change together.
 */
#include "screens/documents/sheet_tabs.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace orvel {

namespace {

constexpr int tabStripHeight = 46;

class SheetTab : public QAbstractButton {
public:
    explicit SheetTab(const QString& name)
    {
        setText(name);
        setAccessibleName(name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured in bold even when unselected, so selecting a tab does not change its width or
        // shift its neighbours.
        QFont font = kit::fontOf(kit::bodyStyle(this), text());
        font.setWeight(QFont::Bold);
        // The 32 covers the 12 kept clear on each side when painting, plus 8 spare. A name 100
        // wide gives 132; one 300 wide is held at 220 and elided to 196.
        const int wanted = QFontMetrics(font).horizontalAdvance(text()) + 32;
        return {std::clamp(wanted, 72, 220), tabStripHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const OrvelColors& c = kit::colorsFor(this);
        const bool on = isChecked();
        if (on) {
            p.fillRect(rect(), c.surface);
            p.fillRect(QRect(0, 0, width(), 3), c.accent);
        }
        QFont font = kit::fontOf(kit::bodyStyle(this), text());
        font.setWeight(on ? QFont::Bold : QFont::Medium);
        p.setFont(font);
        p.setPen(on ? c.ink : c.inkMuted);
        const QRect inner = rect().adjusted(12, 3, -12, 0);
        p.drawText(inner, Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, inner.width()));
    }
};

} // namespace

SheetTabs::SheetTabs(QStringList names, int selected, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent)
    , _names(std::move(names))
    , _selected(selected)
    , _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("SheetTabs"));
    setFixedHeight(tabStripHeight);
    auto* outer = kit::row(this, {});
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the viewport when the tabs are few, and the stretch after them then keeps
    // them at the start.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = kit::row(strip, {}, 0);
    for (int i = 0; i < _names.size(); ++i) {
        auto* tab = new SheetTab(_names.at(i));
        tab->setObjectName(QStringLiteral("SheetTab%1").arg(i));
        tab->setChecked(i == _selected);
        connect(tab, &QAbstractButton::clicked, this, [this, i] {
            // The click has already toggled this checkable button, so the marks are restored
            // before the callback, which may then call setSelected itself.
            setSelected(_selected);
            if (_onSelect) {
                _onSelect(i);
            }
        });
        row->addWidget(tab);
        _tabs << tab;
    }
    row->addStretch(1);
    scroll->setWidget(strip);
}

// Does not call onSelect, since setChecked emits no clicked signal. An index outside the list
// leaves no tab checked.
void SheetTabs::setSelected(int selected)
{
    _selected = selected;
    for (int i = 0; i < _tabs.size(); ++i) {
        _tabs[i]->setChecked(i == selected);
    }
}

QSize SheetTabs::sizeHint() const
{
    return {400, tabStripHeight};
}

} // namespace orvel
