/*
 * Shows the search field, the hit count and the step buttons, and leaves the searching to its
 * owner. Typing emits queryChanged, and Enter or a button emits stepped; the owner answers through
 * setHits() or step(), which update the count and the buttons. The last position and total are
 * kept so that a change of language can rewrite the count without a new search.
 */
#include "screens/viewers/viewer_search_bar.h"

#include "screens/viewers/viewer_texts.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>

namespace orvel {

ViewerSearchBar::ViewerSearchBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewerSearchBar"));
    setFixedHeight(56);
    const auto l10n = catalogueOf(this);
    auto* row = kit::row(this, {12, 8, 12, 8}, 8);
    auto* back = new RoundIconButton(KitIcon::chevronBack, l10n->viewerCloseSearch(),
                                     [this] { emit closeRequested(); }, false, 36);
    back->setObjectName(QStringLiteral("ViewerCloseSearch"));
    keepTooltip(back, [](const AppLocalizations& l) { return l.viewerCloseSearch(); });
    row->addWidget(back);
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("ViewerSearchField"));
    _field->setPlaceholderText(l10n->viewerSearch());
    _field->setFrame(false);
    _field->setClearButtonEnabled(false);
    _field->setFont(kit::fontOf(kit::bodyStyle(this).withSize(16)));
    row->addWidget(_field, 1);
    _count = new PlainLabel;
    _count->setObjectName(QStringLiteral("ViewerSearchCount"));
    _count->setFont(kit::fontOf(kit::smallStyle(this)));
    row->addWidget(_count);
    _previous = new RoundIconButton(KitIcon::chevronBack, l10n->viewerPreviousMatch(),
                                    [this] { emit stepped(-1); }, false, 36);
    _previous->setObjectName(QStringLiteral("ViewerPreviousMatch"));
    keepTooltip(_previous, [](const AppLocalizations& l) { return l.viewerPreviousMatch(); });
    _next = new RoundIconButton(KitIcon::chevronForward, l10n->viewerNextMatch(), [this] { emit stepped(+1); },
                                false, 36);
    _next->setObjectName(QStringLiteral("ViewerNextMatch"));
    keepTooltip(_next, [](const AppLocalizations& l) { return l.viewerNextMatch(); });
    row->addWidget(_previous);
    row->addWidget(_next);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) { emit queryChanged(text); });
    // Enter moves on like the next button but is not disabled with it, so a step can be reported
    // without hits; step() turns it down.
    connect(_field, &QLineEdit::returnPressed, this, [this] { emit stepped(+1); });
    // Reads the field and sets the count and both buttons, so it has to come after all of them are
    // made.
    setHits(0, 0);
    whenLanguageChanges(this, [this] {
        _field->setPlaceholderText(catalogueOf(this)->viewerSearch());
        setHits(_current, _total);
    });
}

QString ViewerSearchBar::countText() const
{
    // isVisible() is also false while the bar itself is hidden, so the field is asked too: a
    // hidden bar with a query still gives its count.
    return _count->isVisible() || !_field->text().isEmpty() ? _count->text() : QString();
}

void ViewerSearchBar::setHits(int current, int total)
{
    _current = current;
    _total = total;
    const auto l10n = catalogueOf(this);
    const bool typed = !_field->text().isEmpty();
    // The 0-based index is shown one higher, so current 2 with total 12 is given as 3 and 12. An
    // empty field is tested first, which keeps the no-match text away until something is typed.
    _count->setText(!typed ? QString() : total == 0 ? l10n->viewerNoMatches() : l10n->viewerMatchCount(current + 1, total));
    _count->setVisible(typed);
    _previous->setEnabled(total > 0);
    _next->setEnabled(total > 0);
}

bool ViewerSearchBar::step(int& current, int delta, int total)
{
    // Also keeps the remainder below from dividing by zero.
    if (total <= 0) {
        return false;
    }
    // A remainder in C++ takes the sign of its left side, hence the added total. With 5 hits, -1
    // from hit 0 gives -1, then 4, the last; +1 from hit 4 gives 0, the first.
    current = ((current + delta) % total + total) % total;
    setHits(current, total);
    return true;
}

void ViewerSearchBar::clear()
{
    // Unblocked, clearing the field would emit queryChanged and set off a search. setHits()
    // follows the clearing because it reads the field to decide whether the count shows.
    const QSignalBlocker quiet(_field);
    _field->clear();
    setHits(0, 0);
}

void ViewerSearchBar::focusField()
{
    _field->setFocus(Qt::OtherFocusReason);
}

void ViewerSearchBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    p.fillRect(rect(), r.background);
    p.fillRect(QRectF(0, height() - 1, width(), 1), r.divider);
}

} // namespace orvel
