/*
 * Builds a column whose equal stretches above and below hold the icon, the text and the optional
 * buttons in the middle of the height.
 */
#include "screens/viewers/viewer_message.h"

#include "screens/documents/centred_row.h"
#include "screens/viewers/muted_icon.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

ViewerMessage::ViewerMessage(KitIcon icon, QString text, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
{
    setObjectName(QStringLiteral("ViewerMessage"));
    auto* column = kit::column(this, {20, 20, 20, 20}, 12);
    column->addStretch(1);
    column->addWidget(new MutedIcon(icon, 48), 0, Qt::AlignHCenter);
    // Uses _text, since the parameter was moved from in the initialiser list.
    auto* label = new PlainLabel(_text);
    label->setObjectName(QStringLiteral("ViewerMessageText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(kit::fontOf(kit::bodyStyle(this).withSize(16), _text));
    column->addWidget(label);
    // Without actions no row is added, so no spacing is left under the text.
    if (!actions.isEmpty()) {
        column->addLayout(centredRow(actions, 8));
    }
    column->addStretch(1);
}

} // namespace orvel
