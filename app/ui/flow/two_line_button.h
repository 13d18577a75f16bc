#pragma once
// A push button of the flow whose label wraps: on one line while it fits,
// else broken at a blank into two lines, the second cut with an ellipsis only
// when the button is held narrower than its two-line size. It may shrink to
// that size (the narrowest balanced break), and asks for the height of the
// lines it shows at a width. Styled as any QPushButton (icon, style sheet),
// its icon and label together in its middle.
#include "ui/kit/icon_label_button.h"

namespace orvel {

class TwoLineButton : public IconLabelButton {
    Q_OBJECT
public:
    explicit TwoLineButton(const QString& label, QWidget* parent = nullptr);

    // The label as drawn at width, its lines joined by "\n".
    QString shownText(int width) const;
    QString shownText() const { return shownText(width()); }

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The button's size for text drawn as given (lines split at "\n").
    QSize sizeFor(const QString& text) const;
    // What the button adds around its text: icon, padding, border.
    int chromeWidth() const;
};

} // namespace orvel
