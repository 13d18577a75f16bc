#pragma once
// One quick action of the home's side panel: the tool's icon, the action's
// title and the reason for it, each on up to two lines, and an arrow. As tall
// as its texts need at its width, at least 56. Main thread only.
#include "screens/home/home_button.h"
#include "screens/home/quick_actions.h"

#include <QRectF>
#include <QStringList>

namespace orvel {

class QuickActionCard : public HomeButton {
    Q_OBJECT
public:
    QuickActionCard(QuickAction action, std::function<void()> onTap, QWidget* parent = nullptr);

    const QuickAction& action() const { return _action; }
    // The lines as painted at the current width; the second line of a text
    // that needs more is elided at its end.
    QStringList titleLines() const { return titleLinesAt(width()); }
    QStringList subtitleLines() const { return subtitleLinesAt(width()); }
    // The column the texts are painted in, in the card's coordinates.
    QRectF textBox() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList titleLinesAt(int width) const;
    QStringList subtitleLinesAt(int width) const;
    void paintCard(QPainter& p, bool hovered);

    QuickAction _action;
};

} // namespace orvel
