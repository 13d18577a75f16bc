#pragma once
// A centred message of a viewer: an icon of 48 in the muted colour, 12 below
// it the text in the large body style, and, when given, the action buttons
// 12 below that, side by side and 8 apart; 20 around.
#include "ui/kit/kit_icon.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace orvel {

class ViewerMessage : public QWidget {
    Q_OBJECT
public:
    ViewerMessage(KitIcon icon, QString text, QList<QWidget*> actions = {}, QWidget* parent = nullptr);
    const QString& text() const { return _text; }

private:
    QString _text;
};

} // namespace orvel
