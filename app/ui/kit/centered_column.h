#pragma once
// A child kept at most maxWidth wide, aligned to the top centre; with fill it
// takes all the height it is given, else only its own.
#include <QMargins>
#include <QWidget>

namespace orvel {

class CenteredColumn : public QWidget {
    Q_OBJECT
public:
    CenteredColumn(QWidget* child, int maxWidth, bool fill, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* _child;
    int _maxWidth;
    bool _fill;
};

// insets with left and right raised to at least half of (width - maxWidth),
// never below zero: a list padded with it keeps a centred column on wide windows.
QMargins centeredPadding(int windowWidth, QMargins insets, int maxWidth = 680);

} // namespace orvel
