#include "screens/pdf/pdf_zoom_page.h"

#include "core/async_tasks.h"
#include "services/pdf/pdf_reader.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/spinner.h"
#include "ui/navigation/navigator.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

QImage decodeZoom(QByteArray png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

QCoro::Task<void> renderZoom(
    QPointer<PdfZoomPage> page, std::shared_ptr<PdfReader> reader, int index, std::function<void(QImage)> done)
{
    QImage image;
    if (reader) {
        try {
            auto rendering = reader->renderPage(index, PdfZoomPage::renderWidth);
            const std::optional<QByteArray> png = co_await std::move(rendering);
            if (png) {
                QFuture<QImage> decoding = QtConcurrent::run(decodeZoom, *png);
                image = co_await decoding;
            }
        } catch (...) {
            image = QImage();
        }
    }
    if (page) {
        done(std::move(image));
    }
}

constexpr double panStep = 60;

} // namespace

PdfZoomPage::PdfZoomPage(QString title, std::shared_ptr<PdfReader> reader, int pageIndex, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
{
    setObjectName(QStringLiteral("PdfZoomPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    _spin.setInterval(40);
    connect(&_spin, &QTimer::timeout, this, [this] {
        _turn = std::fmod(_turn + 0.04, 1.0);
        update();
    });
    _spin.start();
    QPointer<PdfZoomPage> self(this);
    unawaited(renderZoom(self, std::move(reader), pageIndex, [self](QImage image) { self->loaded(std::move(image)); }),
        QStringLiteral("PdfZoomPage.render"));
}

void PdfZoomPage::loaded(QImage image)
{
    _image = std::move(image);
    _pending = false;
    if (!_image.isNull()) {
        _spin.stop();
        _center = QPointF(_image.width() / 2.0, _image.height() / 2.0);
    }
    update();
}

QRectF PdfZoomPage::area() const
{
    return QRectF(0, barHeight, width(), std::max(1, height() - barHeight));
}

QRectF PdfZoomPage::backRect() const
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? width() - 8 - 40 : 8;
    return {x, (barHeight - 40) / 2.0, 40, 40};
}

double PdfZoomPage::fitScale() const
{
    if (_image.isNull()) {
        return 1;
    }
    const QRectF a = area();
    return std::min(a.width() / _image.width(), a.height() / _image.height());
}

QRectF PdfZoomPage::imageRect() const
{
    if (_image.isNull()) {
        return {};
    }
    const double scale = fitScale() * _zoom;
    const QRectF a = area();
    const QPointF topLeft = a.center() - _center * scale;
    return {topLeft, QSizeF(_image.width() * scale, _image.height() * scale)};
}

void PdfZoomPage::clampCenter()
{
    if (_image.isNull()) {
        return;
    }
    const double scale = fitScale() * _zoom;
    const QRectF a = area();
    const double halfW = a.width() / (2 * scale);
    const double halfH = a.height() / (2 * scale);
    const double w = _image.width();
    const double h = _image.height();
    _center.setX(halfW * 2 >= w ? w / 2 : std::clamp(_center.x(), halfW, w - halfW));
    _center.setY(halfH * 2 >= h ? h / 2 : std::clamp(_center.y(), halfH, h - halfH));
}

void PdfZoomPage::zoomBy(double factor, std::optional<QPointF> around)
{
    if (_image.isNull()) {
        return;
    }
    const double before = fitScale() * _zoom;
    const QPointF anchor = around.value_or(area().center());
    // The image point under the anchor stays under it.
    const QPointF point = _center + (anchor - area().center()) / before;
    _zoom = std::clamp(_zoom * factor, 1.0, maxZoom);
    const double after = fitScale() * _zoom;
    _center = point - (anchor - area().center()) / after;
    clampCenter();
    update();
}

void PdfZoomPage::panBy(QPointF delta)
{
    if (_image.isNull()) {
        return;
    }
    _center -= delta / (fitScale() * _zoom);
    clampCenter();
    update();
}

void PdfZoomPage::close()
{
    popPageIfCurrent(this);
}

void PdfZoomPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!_image.isNull()) {
        p.save();
        p.setClipRect(area());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(imageRect(), _image);
        p.restore();
    } else {
        paintSpinner(p, QRectF(area().center() - QPointF(14, 14), QSizeF(28, 28)), 3, Qt::white, _turn);
    }
    p.fillRect(QRectF(0, 0, width(), barHeight), Qt::black);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintKitIcon(p, KitIcon::chevronBack, backRect().adjusted(8, 8, -8, -8), Qt::white, rtl);
    TextStyle style = kit::titleStyle(this);
    style.color = Qt::white;
    const QRectF titleBox(56, 0, std::max(0, width() - 112), barHeight);
    kit::drawText(p, titleBox, _title, style, Qt::AlignLeading | Qt::AlignVCenter);
}

void PdfZoomPage::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl) {
            zoomBy(1.25);
            return;
        }
        break;
    case Qt::Key_Minus:
        if (ctrl) {
            zoomBy(1 / 1.25);
            return;
        }
        break;
    case Qt::Key_0:
        if (ctrl) {
            zoomBy(1 / _zoom);
            return;
        }
        break;
    case Qt::Key_Left:
        panBy({panStep, 0});
        return;
    case Qt::Key_Right:
        panBy({-panStep, 0});
        return;
    case Qt::Key_Up:
        panBy({0, panStep});
        return;
    case Qt::Key_Down:
        panBy({0, -panStep});
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PdfZoomPage::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        zoomBy(std::pow(1.25, delta.y() / 120.0), event->position());
    } else if (event->modifiers() & Qt::ShiftModifier) {
        panBy({delta.y() / 120.0 * panStep, 0});
    } else {
        panBy(QPointF(delta.x(), delta.y()) / 120.0 * panStep);
    }
    event->accept();
}

void PdfZoomPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (backRect().contains(event->position())) {
        close();
        return;
    }
    _dragging = true;
    _dragFrom = event->position();
}

void PdfZoomPage::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging) {
        panBy(event->position() - _dragFrom);
        _dragFrom = event->position();
    }
}

void PdfZoomPage::mouseReleaseEvent(QMouseEvent*)
{
    _dragging = false;
}

void PdfZoomPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (area().contains(event->position())) {
        zoomBy(_zoom > 1 ? 1 / _zoom : 2.5, event->position());
    }
}

void PdfZoomPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clampCenter();
}

} // namespace orvel
