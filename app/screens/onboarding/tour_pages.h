#pragma once
// The pages of the product tour and the blocks they share. The pages hold no
// state: the goals page is built from the chosen goals and the toggle, the
// toolkit page from the chosen goals, the other four from nothing; the
// onboarding screen builds them again whenever the goals change. Each page
// is a column at most 680 wide, centred, that scrolls when the window is too low.
#include "screens/onboarding/tour_goals.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

namespace orvel {

namespace tourColors {
inline const QColor nearBlack = QColor(0xFF111111);
inline const QColor mint = QColor(0xFFB6F2A8);
inline const QColor lilac = QColor(0xFFC9B6FF);
inline const QColor sky = QColor(0xFF7BDFF2);
} // namespace tourColors

// A box with a fill, a 2-wide outline, rounded corners and one hard shadow
// offset by its depth down and to the trailing side; its children sit in a
// column inside the inner margin.
class TourSticker : public QWidget {
    Q_OBJECT
public:
    TourSticker(QColor fill, double radius, int depth, int margin, int minimumHeight, QWidget* parent = nullptr);
    QColor fill() const { return _fill; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeMargins();
    QColor _fill;
    double _radius;
    int _depth;
    int _margin;
};

// The footer's main button: a sticker with the label in heavy near-black
// and, with arrow, a forward arrow after it.
class TourButton : public QAbstractButton {
    Q_OBJECT
public:
    TourButton(const QString& label, std::function<void()> onTap, QColor colour = QColor(), bool arrow = false,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _colour;
    bool _arrow;
};

// Each page takes its theme and texts from context (the onboarding screen).
QWidget* goalsPage(const QWidget* context, const QList<TourGoal>& goals, std::function<void(TourGoal)> onToggle);
QWidget* toolkitPage(const QWidget* context, const QList<TourGoal>& goals);
QWidget* compressPage(const QWidget* context);
QWidget* signPage(const QWidget* context);
QWidget* offlinePage(const QWidget* context);
QWidget* devicesPage(const QWidget* context);

} // namespace orvel
