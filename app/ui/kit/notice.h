#pragma once
// A row of an icon (18) and a small text, in the warning colour for a
// warning, else in the quiet colour; 8 of space above.
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

class Notice : public QWidget {
    Q_OBJECT
public:
    Notice(const QString& text, bool warning, KitIcon icon = KitIcon::none, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _text;
    bool _warning;
    KitIcon _icon;
};

} // namespace orvel
