/*
 * Draws one PDF page alone on black from a single image made in the background. The constructor
 * starts the render and the spinner's timer; loaded() later takes the image and stops the timer if
 * there is one to show. From then on the paint, key, wheel and mouse handlers share one
 * pan-and-zoom state that works in the area below the bar. Zooming scales the image already held
 * and asks for no new render.
 */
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

// Runs on a thread of the global pool, so it takes its bytes by value and touches no widget. Bytes
// that do not decode as PNG give a null image, which loaded() treats like a failed render.
QImage decodeZoom(QByteArray png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

// Holds the reader by shared pointer, so the render can end after the viewer has let its own go.
// No reader, no bytes and an exception all end in a null image. done runs only while the page
// lives, which is why the constructor's callback may use self unchecked.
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

} // namespace

PdfZoomPage::PdfZoomPage(QString title, std::shared_ptr<PdfReader> reader, int pageIndex, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
{
    setObjectName(QStringLiteral("PdfZoomPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    _spin.setInterval(40);
    // Each tick of 40 ms adds 0.04 of a turn, so 25 ticks, one second, go round once; fmod brings
    // the value back below 1.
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
        _view.reset(_image.size());
    }
    update();
}

QRectF PdfZoomPage::area() const
{
    // At least one pixel high: a page 40 high under the bar of 52 would otherwise give -12.
    return QRectF(0, barHeight, width(), std::max(1, height() - barHeight));
}

QRectF PdfZoomPage::backRect() const
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? width() - 8 - 40 : 8;
    return {x, (barHeight - 40) / 2.0, 40, 40};
}

QRectF PdfZoomPage::imageRect() const
{
    return _view.pictureRect(area());
}

void PdfZoomPage::zoomBy(double factor, std::optional<QPointF> around)
{
    _view.zoomBy(area(), factor, around);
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
    // 56 is the back button's 8 + 40 plus 8 of space, kept free on both sides so the box also fits
    // when the button is on the right; a width of 400 leaves 288.
    const QRectF titleBox(56, 0, std::max(0, width() - 112), barHeight);
    kit::drawText(p, titleBox, _title, style, Qt::AlignLeading | Qt::AlignVCenter);
}

void PdfZoomPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (_view.key(area(), *event)) {
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PdfZoomPage::wheelEvent(QWheelEvent* event)
{
    _view.wheel(area(), *event);
    update();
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
    _view.press(event->position());
}

void PdfZoomPage::mouseMoveEvent(QMouseEvent* event)
{
    if (_view.move(area(), event->position())) {
        update();
    }
}

void PdfZoomPage::mouseReleaseEvent(QMouseEvent*)
{
    _view.release();
}

void PdfZoomPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    _view.doubleClick(area(), event->position());
    update();
}

void PdfZoomPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _view.clamp(area());
}

} // namespace orvel
