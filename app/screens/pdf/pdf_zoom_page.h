#pragma once
// The zoom of one page of the viewer: a black page with a black bar (a way
// back and the title in white) and the page rendered 2400 pixels wide,
// centred and fitted, zoomed up to eight times and panned. Ctrl+wheel,
// Ctrl+plus/minus and a double click zoom, Ctrl+0 fits again; wheel, arrows
// and a drag pan; Escape closes. A spinner stays while the render is pending
// or when it gave no image. Main thread only.
#include "ui/kit/pan_zoom.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class PdfReader;

class PdfZoomPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int renderWidth = 2400;
    static constexpr double maxZoom = 8;
    static constexpr int barHeight = 52;

    PdfZoomPage(QString title, std::shared_ptr<PdfReader> reader, int pageIndex, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    const QImage& image() const { return _image; }
    bool pending() const { return _pending; }
    double zoom() const { return _view.zoom(); }
    void zoomBy(double factor, std::optional<QPointF> around = std::nullopt);
    // The image's box on the page as drawn.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loaded(QImage image);
    QRectF area() const;
    QRectF backRect() const;
    void close();

    QString _title;
    QImage _image;
    bool _pending = true;
    PanZoom _view{maxZoom};
    QTimer _spin;
    double _turn = 0;
};

} // namespace orvel
