/*
 * Setters store what they are given, and refreshShown turns session, page and live state into the
 * two things painted: the list of resting objects and the one lifted object. Changes of session or
 * live state run refreshShown before update, so paintEvent finds both ready. Painting, child
 * placement and pointOnPage take their geometry from pageRect and so agree. placeChildren must run
 * after a change of size, aspect, image state or layer.
 */
#include "screens/annotate/markup_page_view.h"

#include "ui/catalogue_of.h"
#include "ui/kit/label_text.h"
#include "ui/kit/spinner.h"
#include "ui/markup/markup_image_cache.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QPushButton>

namespace orvel {

MarkupPageView::MarkupPageView(MarkupLiveState* live, MarkupImageCache* images, std::function<void()> onRetry,
                               QWidget* parent)
    : QWidget(parent), _live(live), _images(images)
{
    setObjectName(QStringLiteral("markupPageView"));
    setMinimumSize(240, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::ClickFocus);
    _spinner = new Spinner(28, 3, OrvelThemeContext::colors(this).accent, this);
    _retry = new QPushButton(this);
    _retry->setObjectName(QStringLiteral("markupRetry"));
    _retry->hide();
    connect(_retry, &QPushButton::clicked, this, [onRetry] { onRetry(); });
    const auto repaint = [this] {
        refreshShown();
        update();
    };
    if (_live) {
        connect(_live, &MarkupLiveState::previewChanged, this, repaint);
        connect(_live, &MarkupLiveState::editingChanged, this, repaint);
        connect(_live, &MarkupLiveState::erasingChanged, this, repaint);
    }
    if (_images) {
        connect(_images, &MarkupImageCache::changed, this, [this] {
            // The kept layer shows the old picture; a fresh painter paints anew.
            _painter.reset();
            update();
        });
    }
}

void MarkupPageView::setSession(MarkupSession* session)
{
    // Cutting the old connections first keeps a replaced session from repainting this view, and
    // setting the same session twice leaves one connection, not two.
    if (_session) {
        disconnect(_session, nullptr, this, nullptr);
    }
    _session = session;
    if (_session) {
        connect(_session, &MarkupSession::changed, this, [this] {
            refreshShown();
            update();
        });
    }
    refreshShown();
    update();
}

void MarkupPageView::setPage(int page, double aspect)
{
    _page = page;
    // A zero or negative aspect becomes 1, a square page, because pageRect divides by it.
    _aspect = aspect > 0 ? aspect : 1;
    refreshShown();
    placeChildren();
    update();
}

void MarkupPageView::setImage(std::optional<QImage> image, bool failed)
{
    _image = std::move(image);
    _failed = failed;
    // Set before placeChildren, which sizes the button to its text.
    _retry->setText(kit::asWritten(catalogueOf(this)->smRetry()));
    placeChildren();
    update();
}

void MarkupPageView::setLayer(QWidget* layer)
{
    if (_layer) {
        // Hidden at once, since deleteLater frees the layer only when control is back in the event
        // loop; a layer may thus cause its own replacement from an event handler.
        _layer->hide();
        _layer->deleteLater();
    }
    _layer = layer;
    if (_layer) {
        _layer->setParent(this);
        placeChildren();
        _layer->show();
    }
}

void MarkupPageView::setInputEnabled(bool enabled)
{
    if (_layer) {
        _layer->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    }
}

QRectF MarkupPageView::pageRect() const
{
    const double margin = 12;
    const double w = std::max(1.0, width() - 2 * margin);
    const double h = std::max(1.0, height() - 2 * margin);
    double pw = w;
    double ph = pw / _aspect;
    if (ph > h) {
        ph = h;
        pw = ph * _aspect;
    }
    return QRectF((width() - pw) / 2, (height() - ph) / 2, pw, ph).toAlignedRect();
}

QPoint MarkupPageView::pointOnPage(QPointF fraction) const
{
    const QRectF r = pageRect();
    return QPointF(r.left() + fraction.x() * r.width(), r.top() + fraction.y() * r.height()).toPoint();
}

void MarkupPageView::refreshShown()
{
    QList<MarkupObjectPtr> shown;
    MarkupObjectPtr lifted;
    if (_session) {
        const MarkupObjectPtr preview = _live ? _live->preview() : nullptr;
        const std::optional<QString> editing = _live ? _live->editingId() : std::nullopt;
        const QSet<QString> erasing = _live ? _live->erasing() : QSet<QString>();
        for (const MarkupObjectPtr& o : _session->onPage(_page)) {
            // Tested before the preview, so an object being edited or erased is left out even if
            // it has a preview. A preview whose id is not on the page is not painted.
            if ((editing && o->id == *editing) || erasing.contains(o->id)) {
                continue;
            }
            if (preview && preview->id == o->id) {
                lifted = preview;
            } else {
                shown.append(o);
            }
        }
    }
    _shown = shown;
    _lifted = lifted;
}

void MarkupPageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    p.fillRect(rect(), colors.well);
    const QRectF page = pageRect();
    p.fillRect(page, Qt::white);
    if (_image && !_image->isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(page, *_image);
    }
    p.setPen(QPen(colors.hairline, 1));
    // Moved out by half a pixel so the line runs along the page's edge, not over the picture.
    p.drawRect(page.adjusted(-0.5, -0.5, 0.5, 0.5));
    if (_images) {
        _images->devicePixelRatio = devicePixelRatioF();
    }
    // The kept layer of the painter serves every frame while the list stays;
    // an object being adjusted is painted over it, so a drag repaints only it.
    if (!_painter) {
        _painter.emplace(_shown, true, _images);
        _painted = _shown;
    } else if (_painted != _shown) {
        // The old painter is an argument of the new one, so it must not be reset first.
        _painter = MarkupPainter(_shown, true, _images, *_painter);
        _painted = _shown;
    }
    p.save();
    p.translate(page.topLeft());
    p.setClipRect(QRectF(QPointF(0, 0), page.size()));
    _painter->paint(p, page.size());
    if (_lifted) {
        p.setRenderHint(QPainter::Antialiasing);
        paintMarkups(p, page.size(), {_lifted}, _images, true);
    }
    p.restore();
}

void MarkupPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void MarkupPageView::placeChildren()
{
    const QRect page = pageRect().toRect();
    if (_layer) {
        _layer->setGeometry(page);
    }
    const bool waiting = !_image && !_failed;
    _spinner->setVisible(waiting);
    _spinner->move(page.center() - QPoint(_spinner->width() / 2, _spinner->height() / 2));
    _retry->setVisible(_failed);
    _retry->adjustSize();
    _retry->move(page.center() - QPoint(_retry->width() / 2, _retry->height() / 2));
    // A newly set layer is stacked above its older siblings, so both are raised over it again.
    _spinner->raise();
    _retry->raise();
}

} // namespace orvel
