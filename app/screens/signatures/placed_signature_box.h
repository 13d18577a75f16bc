#pragma once
// The on-page box of a placement: the image stretched into the placement's
// rectangle, grown by 16 on every side for the handles. A tap or the start
// of a drag calls onTap (the host selects the box); dragging the image moves
// the placement and dragging the resize handle changes its width with the
// aspect kept, both held inside the page; the remove handle calls onRemove.
// The box keeps no state: it edits the placement it is given, calls
// onChanged after every step and follows it. Its parent is a stack exactly
// the size of the page as drawn.
#include "services/signatures/signature_placement.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class PlacedSignatureBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleRoom = 16;
    static constexpr double minimumWidth = 0.06;

    struct Options {
        SignaturePlacement* placement = nullptr;
        QSizeF pageSize;
        double pageAspect = 1;
        bool selected = false;
        std::function<void()> onTap;
        std::function<void()> onChanged;
        std::function<void()> onRemove;
    };

    explicit PlacedSignatureBox(Options options, QWidget* parent = nullptr);

    // Rebuilds from the placement and the host's values.
    void rebuild(QSizeF pageSize, double pageAspect, bool selected);
    bool selected() const { return _options.selected; }
    // The image's rectangle on the page.
    QRectF imageRect() const;
    // The handles in the box's coordinates (empty when not shown).
    QRectF resizeHandle() const;
    QRectF removeHandle() const;
    // The width the image is decoded at.
    int decodeWidth() const;

    // The drag steps, in page pixels.
    void moveBy(QPointF delta);
    void resizeBy(double dx);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Grip { none, image, resize, remove };
    void follow();
    const QImage& image();

    Options _options;
    Grip _grip = Grip::none;
    QPointF _last;
    QImage _decoded;
    int _decodedWidth = 0;
};

} // namespace orvel
