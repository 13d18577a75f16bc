#pragma once
// ImageViewerScreen: one image file, full window, under the viewers' title
// bar (back, the file's name, share and a menu of the file actions without
// its open entry), body and bar on the theme's background. The picture is
// decoded in the worker pool (orientation applied, at most decodeSide on a
// side), then shown fitted and centred, zoomed up to maxZoom times and panned
// with PanZoom's input, which has the keyboard focus whenever the page
// shows; Escape goes back. A file that cannot be decoded
// (missing, damaged, a format Qt does not read, too large to decode) shows
// appImageUnavailable instead. No edit bar. Main thread only.
#include "screens/viewers/viewer_frame.h"

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvel {

class ImageViewerScreen : public ViewerFrame {
    Q_OBJECT
public:
    static constexpr double maxZoom = 6;
    static constexpr int decodeSide = 8192;
    enum class ViewState { loading, shown, unavailable };

    explicit ImageViewerScreen(QString file, QWidget* parent = nullptr);

    const QString& file() const { return _file; }
    ViewState viewState() const { return _state; }
    const QImage& image() const { return _image; }
    // The view that shows the picture and takes its input.
    QWidget* pictureView() const { return _picture; }
    // The picture's box in pictureView() as drawn; empty unless shown.
    QRectF imageRect() const;
    double zoom() const;
    void zoomBy(double factor, std::optional<QPointF> around = std::nullopt);
    // The unavailable message on screen, or empty.
    QString messageText() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QCoro::Task<void> loadOn(QPointer<ImageViewerScreen> self, QString file);
    void loaded(QImage image);
    void rebuildActions();
    void showMessage();

    QString _file;
    ViewState _state = ViewState::loading;
    QImage _image;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _picture = nullptr;
    QWidget* _message = nullptr;
};

} // namespace orvel
