#pragma once
// Children laid out left to right (right to left under an RTL direction) and
// wrapped onto new lines, with fixed gaps between children and between lines.
// Each child takes its size hint (no less than its minimum size, no more than
// the row is wide); what a line leaves over goes to the children on it with a
// horizontal stretch, in proportion to it.
#include <QList>
#include <QWidget>

namespace orvel {

class WrapRow : public QWidget {
    Q_OBJECT
public:
    WrapRow(int spacing, int lineSpacing, QWidget* parent = nullptr);
    void addWidget(QWidget* child);
    int count() const { return int(_children.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QSize hintOf(const QWidget* child);
    int arrange(int width, bool apply) const;
    QList<QWidget*> _children;
    int _spacing;
    int _lineSpacing;
};

} // namespace orvel
