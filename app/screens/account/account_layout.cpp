/*
 * Builds the frame of an account page, a fixed top bar above a scrolling column, and refills its
 * parts as the page changes. setChildren() empties and refills the column, with the reason box
 * first; setHeader() goes through it too, because that box lives in the same column. The back
 * button is not made in the constructor but checked whenever the page is shown.
 */
#include "screens/account/account_layout.h"

#include "screens/account/account_notice.h"
#include "screens/account/step_indicator.h"
#include "ui/catalogue_of.h"
#include "ui/kit/adaptive_body.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/round_icon_button.h"
#include "ui/navigation/navigator.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

AccountLayout::AccountLayout(AccountLayoutOptions options, QList<QWidget*> children, QWidget* parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("accountLayout"));
    setAccessibleName(_options.title);
    auto* page = new QWidget;
    auto* pageColumn = kit::column(page, {}, 0);

    _topBar = new QWidget;
    _topBar->setObjectName(QStringLiteral("accountTopBar"));
    auto* top = kit::row(_topBar, {22, 8, 22, 0});
    _backSlot = new QWidget;
    // The fixed size keeps the bar from changing height when the back button comes or goes.
    _backSlot->setFixedSize(44, 44);
    new QHBoxLayout(_backSlot);
    _backSlot->layout()->setContentsMargins(0, 0, 0, 0);
    top->addWidget(_backSlot);
    top->addStretch(1);
    _stepSlot = new QWidget;
    new QHBoxLayout(_stepSlot);
    _stepSlot->layout()->setContentsMargins(0, 0, 0, 0);
    top->addWidget(_stepSlot);
    pageColumn->addWidget(_topBar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("accountScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("accountContent"));
    _column = kit::column(_content, {}, 0);
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* paddedColumn = kit::column(padded, {22, 18, 22, 32});
    paddedColumn->addWidget(new CenteredColumn(_content, 520, true));
    // The stretch takes the spare height, so short content stays at the top.
    paddedColumn->addStretch(1);
    scroll->setWidget(padded);
    pageColumn->addWidget(scroll, 1);

    auto* outer = kit::column(this, {});
    outer->addWidget(new AdaptiveBody(page, 680));
    // These two fill _stepSlot and _column, so they come after both have been made.
    rebuildTop();
    setChildren(std::move(children));
}

void AccountLayout::setTitle(const QString& title)
{
    _options.title = title;
    setAccessibleName(title);
}

void AccountLayout::setHeader(std::optional<int> step, std::optional<QString> reason)
{
    // Compared before the options are overwritten; an unchanged header skips the rebuild.
    const bool same = step == _options.step && reason == _options.reason;
    _options.step = step;
    _options.reason = std::move(reason);
    if (!same) {
        rebuildTop();
        // The same children are passed back, so they stay alive and only the reason box is
        // replaced.
        setChildren(_children);
    }
}

void AccountLayout::rebuildTop()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here.
    while (QLayoutItem* item = _stepSlot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_options.step) {
        _stepSlot->layout()->addWidget(new StepIndicator(*_options.step, _options.steps));
    }
}

void AccountLayout::setChildren(QList<QWidget*> children)
{
    // Children kept in the new list stay; the others go.
    while (QLayoutItem* item = _column->takeAt(0)) {
        QWidget* widget = item->widget();
        // The old reason box is never in the list of children, so it goes here as well; spacing
        // items have no widget.
        if (widget && !children.contains(widget)) {
            // Deletion waits for the event loop, so a child whose own signal led here can finish
            // its handler. Hiding it keeps it from showing until then.
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    if (_options.reason) {
        auto* reason = new AccountNotice(AccountNotice::Kind::reason, *_options.reason);
        _column->addWidget(reason);
        _column->addSpacing(18);
    }
    for (QWidget* child : children) {
        _column->addWidget(child);
        // This also reveals a kept child that the page had hidden, so such a child must be hidden
        // again after the call.
        child->show();
    }
    _children = std::move(children);
}

RoundIconButton* AccountLayout::backButton() const
{
    return _back;
}

void AccountLayout::showEvent(QShowEvent* event)
{
    placeBack();
    QWidget::showEvent(event);
}

void AccountLayout::placeBack()
{
    Navigator* navigator = Navigator::of(this);
    const bool canGoBack = navigator && navigator->canPop();
    // Nothing to do when both sides agree: a button with somewhere to go back to, or neither. Past
    // this point an existing button has to go and a missing one has to be made.
    if (canGoBack == (_back != nullptr)) {
        return;
    }
    if (_back) {
        delete _back;
        _back = nullptr;
        return;
    }
    // The guard turns a click into nothing once this layout is gone.
    QPointer<AccountLayout> self(this);
    _back = new RoundIconButton(KitIcon::chevronBack, catalogueOf(this)->uiBackTooltip(), [self] {
        if (!self) {
            return;
        }
        // The navigator is asked again at the click, since its state may have changed after the
        // button was made.
        if (Navigator* n = Navigator::of(self); n && n->canPop()) {
            [[maybe_unused]] auto popping = n->maybePop();
        }
    });
    _back->setObjectName(QStringLiteral("accountBack"));
    _backSlot->layout()->addWidget(_back);
}

} // namespace orvel
