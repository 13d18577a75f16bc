#pragma once
// A small tag: corners of radius 8, 9 inside at the sides and 5 above and
// below, the text upper-cased in the monospaced style of size 11 with letter
// spacing 0.2, on one line with an ellipsis.
#include <QColor>
#include <QWidget>

namespace orvel {

class MonoTag : public QWidget {
    Q_OBJECT
public:
    MonoTag(const QString& text, QColor textColor, QColor fill, QWidget* parent = nullptr);
    // The text in capitals of the window's language.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _textColor, _fill;
};

} // namespace orvel
