#include "screens/viewers/viewer_message.h"

#include "ui/kit/kit_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

class ViewerMessageIcon : public QWidget {
public:
    explicit ViewerMessageIcon(KitIcon icon) : _icon(icon) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintKitIcon(p, _icon, rect(), kit::roles(this).quiet);
    }

private:
    KitIcon _icon;
};

} // namespace

ViewerMessage::ViewerMessage(KitIcon icon, QString text, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
{
    setObjectName(QStringLiteral("ViewerMessage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new ViewerMessageIcon(icon), 0, Qt::AlignHCenter);
    auto* label = new QLabel(_text);
    label->setObjectName(QStringLiteral("ViewerMessageText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(kit::fontOf(kit::bodyStyle(this).withSize(16), _text));
    column->addWidget(label);
    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget* action : actions) {
            row->addWidget(action);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addStretch(1);
}

} // namespace orvel
