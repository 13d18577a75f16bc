#pragma once
// Keeps a page clear of a display hinge: without one the child is shown
// as it is; with one it sits in one pane as a SubScreen over the scaffold
// colour, which fills the other: the wider pane of a vertical hinge (the
// left on a tie), the taller of a horizontal one (the lower on a tie).
// Pages that lay themselves out around a hinge derive from HingeAware and
// are never wrapped; neither is the first page of a navigator.
#include "ui/kit/hinge.h"

#include <QWidget>

namespace orvel {

// Marker base of a page that handles the hinge itself.
class HingeAware {
public:
    virtual ~HingeAware() = default;
};

class HingeSafe : public QWidget {
    Q_OBJECT
public:
    explicit HingeSafe(QWidget* child, QWidget* parent = nullptr);

    // The pane of a window of size that a hinge-safe page takes.
    static QRectF paneFor(const Hinge& hinge, QSizeF size);
    // What the page transition builder shows for a pushed page: the page
    // itself when it is the first of its navigator or HingeAware, else the
    // page inside a HingeSafe.
    static QWidget* wrapPage(QWidget* page, bool firstOfNavigator);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QWidget* _child;
    QWidget* _sub = nullptr;
};

} // namespace orvel
