/*
 * Decodes the picture in the worker pool and brings it back to a page that may be gone by then.
 * The constructor builds the body and starts loadOn(), which ends in loaded(): the state leaves
 * loading once, for shown with the picture or unavailable with a message in its place. Zoom and
 * pan live in the picture's PanZoom, which is given the widget's current rect with each call that
 * depends on it, and the page's own zoom and geometry methods forward there. The bar's buttons and
 * the message carry translated text, so a change of language builds them again.
 */
#include "screens/viewers/image_viewer_screen.h"

#include "core/async_tasks.h"
#include "screens/viewers/viewer_message.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/pan_zoom.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/thumbnail_reader.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"

#include <QApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>

#include <memory>

namespace orvel {

namespace {

// The picture fitted in the whole body, zoomed and panned by PanZoom.
class ImagePicture : public QWidget {
public:
    ImagePicture() : _view(ImageViewerScreen::maxZoom)
    {
        setObjectName(QStringLiteral("ImageViewerPicture"));
        // A plain QWidget takes no focus by default, and without focus no key would reach
        // keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
    }

    // This overload hides QWidget::show() for calls through an ImagePicture pointer; a QWidget
    // pointer still reaches the usual one.
    void show(QImage image)
    {
        _image = std::move(image);
        // The size comes from the member, as the parameter has just been moved from. A new picture
        // starts from a reset view, not from the last one's zoom and pan.
        _view.reset(_image.size());
        update();
    }
    QRectF pictureRect() const { return _view.pictureRect(rect()); }
    double zoom() const { return _view.zoom(); }
    void zoomBy(double factor, std::optional<QPointF> around)
    {
        _view.zoomBy(rect(), factor, around);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Nothing is drawn while the decode runs, so the page's background shows through.
        if (_image.isNull()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect(), _image);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            popPageIfCurrent(this);
        } else if (_view.key(rect(), *event)) {
            update();
        } else {
            // The base ignores a key it has no use for, which lets it travel up to the page's own
            // keyPressEvent.
            QWidget::keyPressEvent(event);
        }
    }
    void wheelEvent(QWheelEvent* event) override
    {
        _view.wheel(rect(), *event);
        update();
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _view.press(event->position());
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A move that PanZoom reports as having no effect costs no repaint.
        if (_view.move(rect(), event->position())) {
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _view.release(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        _view.doubleClick(rect(), event->position());
        update();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A pan that fitted the old size can lie out of bounds in the new one. Qt repaints a
        // resized widget by itself, so no update() is needed.
        _view.clamp(rect());
    }

private:
    QImage _image;
    PanZoom _view;
};

// The header knows the picture only as a QWidget, because its class is local to this file. The
// cast holds as long as the constructor is the one place that sets _picture, and sets it to an
// ImagePicture.
ImagePicture* pictureOf(QWidget* view)
{
    return static_cast<ImagePicture*>(view);
}

} // namespace

// The base is initialised before _file, so it gets the name before the move empties the parameter.
ImageViewerScreen::ImageViewerScreen(QString file, QWidget* parent)
    : ViewerFrame(file, Search::none, parent, EditBar::none), _file(std::move(file))
{
    setObjectName(QStringLiteral("ImageViewerScreen"));
    auto* body = new QWidget;
    _bodyLayout = kit::column(body, {}, 0);
    _picture = new ImagePicture;
    _bodyLayout->addWidget(_picture, 1);
    setBody(body);
    rebuildActions();
    setFocusProxy(_picture);
    // Started last, once the picture, the layout and the focus proxy that loaded() works on are in
    // place.
    unawaited(loadOn(QPointer<ImageViewerScreen>(this), _file), QStringLiteral("ImageViewerScreen.load"));
}

// Static, with both parameters by value: the coroutine's frame keeps its own copies across the
// wait, and the page is reached only through a pointer that turns null when it is deleted.
QCoro::Task<void> ImageViewerScreen::loadOn(QPointer<ImageViewerScreen> self, QString file)
{
    // The aspect ratio is kept within the square, so a picture of 16384 by 4096 comes to 8192 by
    // 2048.
    QFuture<QImage> decoding =
        QtConcurrent::run(readThumbnail, std::move(file), QSize(decodeSide, decodeSide), Qt::KeepAspectRatio);
    QImage image = co_await decoding;
    // If the page was closed during the decode, the image is dropped here.
    if (self) {
        self->loaded(std::move(image));
    }
}

void ImageViewerScreen::loaded(QImage image)
{
    if (image.isNull()) {
        _state = ViewState::unavailable;
        // The page keeps the keys (Escape goes back) once the picture is gone.
        const bool hadFocus = _picture->hasFocus();
        // With the proxy still set, the setFocus() below would be passed on to the hidden picture.
        setFocusProxy(nullptr);
        setFocusPolicy(Qt::StrongFocus);
        // Hiding a focused widget takes its focus away, so hadFocus has to be read before this.
        _picture->hide();
        showMessage();
        QWidget* focus = QApplication::focusWidget();
        // The page takes the keys if the picture had them, if nothing has them or if they rest on
        // one of its ancestors. Focus on another control, such as a button in the title bar, stays
        // there.
        if (isVisible() && (hadFocus || !focus || focus->isAncestorOf(this))) {
            setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    _state = ViewState::shown;
    // QImage shares its pixels between copies, so the page and the picture view hold one buffer.
    _image = image;
    pictureOf(_picture)->show(std::move(image));
}

QRectF ImageViewerScreen::imageRect() const
{
    return _state == ViewState::shown ? pictureOf(_picture)->pictureRect() : QRectF();
}

double ImageViewerScreen::zoom() const
{
    return pictureOf(_picture)->zoom();
}

void ImageViewerScreen::zoomBy(double factor, std::optional<QPointF> around)
{
    pictureOf(_picture)->zoomBy(factor, around);
}

QString ImageViewerScreen::messageText() const
{
    // _message is null until a decode fails; the cast passes null through and the text comes out
    // empty.
    auto* message = qobject_cast<ViewerMessage*>(_message);
    return message ? message->text() : QString();
}

void ImageViewerScreen::showMessage()
{
    // Deleting the old message also takes it out of the layout. On the first call the pointer is
    // null and nothing happens.
    delete _message;
    _message = new ViewerMessage(KitIcon::brokenImage, catalogueOf(this)->appImageUnavailable());
    _bodyLayout->addWidget(_message, 1);
}

void ImageViewerScreen::rebuildActions()
{
    const auto l10n = catalogueOf(this);
    QPointer<ImageViewerScreen> self(this);
    auto* share = new RoundIconButton(
        KitIcon::share, l10n->signRouteShare(),
        [self] {
            if (self) {
                unawaited(shareFile(self.data(), {self->_file}), QStringLiteral("ImageViewerScreen.share"));
            }
        },
        false, 36);
    share->setObjectName(QStringLiteral("ViewerShare"));
    // The menu opens under the button, so the action needs the button made with it.
    auto anchor = std::make_shared<QPointer<RoundIconButton>>();
    // The lambda is made before its button exists, so it holds a shared slot that is filled right
    // after. The QPointer in the slot turns null once that button is deleted.
    auto* more = new RoundIconButton(
        KitIcon::more, l10n->appMore(),
        [self, anchor] {
            if (!self || !*anchor) {
                return;
            }
            FileActionOptions options;
            options.at = (*anchor)->mapToGlobal(QPoint(0, (*anchor)->height()));
            options.includeOpen = false;
            unawaited(showFileActions(self.data(), self->_file, std::move(options)),
                      QStringLiteral("ImageViewerScreen.more"));
        },
        false, 36);
    *anchor = more;
    more->setObjectName(QStringLiteral("ViewerMore"));
    titleBar()->setActions({share, more});
}

void ImageViewerScreen::showEvent(QShowEvent* event)
{
    ViewerFrame::showEvent(event);
    // The keys act on the picture whenever its page shows. Queued: a push
    // clears the focus after the page is shown (the keyboard dismisser), and
    // the shell takes a focus that fell to nothing on its next turn.
    QPointer<QWidget> picture(_picture);
    QPointer<QWidget> page(this);
    QMetaObject::invokeMethod(
        this,
        [picture, page] {
            QWidget* focus = QApplication::focusWidget();
            // Chosen when the queued call runs, not when it is posted: a decode may have failed in
            // between and hidden the picture.
            QWidget* keys = picture && picture->isVisible() ? picture.data() : page.data();
            if (keys && keys->isVisible() && (!focus || focus->isAncestorOf(keys))) {
                keys->setFocus(Qt::OtherFocusReason);
            }
        },
        Qt::QueuedConnection);
}

// Serves the page when it has the focus itself, after a failed decode, and also gets the keys the
// picture leaves unused.
void ImageViewerScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        popPageIfCurrent(this);
        return;
    }
    ViewerFrame::keyPressEvent(event);
}

void ImageViewerScreen::changeEvent(QEvent* event)
{
    ViewerFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        rebuildActions();
        // While loading or shown there is no message to translate, and making one would put it
        // beside the picture.
        if (_state == ViewState::unavailable) {
            showMessage();
        }
    }
}

} // namespace orvel
