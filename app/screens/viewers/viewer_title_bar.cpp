/*
 * Lays a back button, a title that takes the spare width and a changeable set of trailing actions
 * in one row. setActions() swaps the widgets at the row's end and leaves the rest in place. The
 * bar deletes an action that the next list leaves out, so its viewer must not use that widget
 * afterwards.
 */
#include "screens/viewers/viewer_title_bar.h"

#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/navigation/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

ViewerTitleBar::ViewerTitleBar(QString title, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewerTitleBar"));
    setFixedHeight(56);
    _row = kit::row(this, {12, 8, 12, 8}, 8);
    _back = new RoundIconButton(
        KitIcon::chevronBack, catalogueOf(this)->uiBackTooltip(), [this] { popPageIfCurrent(this); }, false, 36);
    _back->setObjectName(QStringLiteral("ViewerBack"));
    _row->addWidget(_back);
    _title = new KitLabel(std::move(title), [](const QWidget* w) { return kit::titleStyle(w); }, 1);
    _title->setObjectName(QStringLiteral("ViewerTitle"));
    _row->addWidget(_title, 1);
}

QString ViewerTitleBar::title() const
{
    return _title->text();
}

void ViewerTitleBar::setTitle(const QString& title)
{
    _title->setText(title);
}

void ViewerTitleBar::setActions(QList<QWidget*> actions)
{
    for (QWidget* old : std::as_const(_actions)) {
        // A button found in both lists is spared, so a viewer can pass some of its present buttons
        // again.
        if (!actions.contains(old)) {
            delete old;
        }
    }
    _actions = std::move(actions);
    for (QWidget* action : std::as_const(_actions)) {
        // Adding a kept button again moves it to the end, so the row follows the new list's order.
        // show() also brings back one that was hidden.
        _row->addWidget(action);
        action->show();
    }
}

void ViewerTitleBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        kit::setToolTipText(_back, catalogueOf(this)->uiBackTooltip());
    }
}

void ViewerTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    p.fillRect(rect(), r.background);
    p.fillRect(QRectF(0, height() - 1, width(), 1), r.divider);
}

} // namespace orvel
