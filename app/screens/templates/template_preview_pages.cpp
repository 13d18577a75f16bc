/*
 * Carries page images from the coroutine that makes them to the screen. PendingPages awaits the
 * task, settles its state and pages, then emits settledNow; TemplatePreviewPages fills its layout
 * from the current state at construction and again on that signal. The two share ownership of
 * nothing but the PendingPages object, so a view may go while the pages are still being made.
 */
#include "screens/templates/template_preview_pages.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "screens/viewers/page_placeholder.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/notice.h"
#include "ui/kit/pulse.h"

#include <QCoroSignal>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One page image on white, fitted to the width, with a 2-pixel border and a
// hard shadow 3 right and 3 down.
class PageView : public QWidget {
public:
    explicit PageView(QImage image) : _image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // The shadow's 3 pixels come off the width before the proportion is applied and go back onto
    // the height: a 400 by 800 image at width 403 gives 803. An image that is null falls back to
    // 0.707, and the minimum of 1 keeps tiny widths from going negative.
    int heightForWidth(int width) const override
    {
        const int inner = std::max(1, width - 3);
        const double aspect = _image.isNull() || _image.height() == 0 ? 0.707 : double(_image.width()) / _image.height();
        return int(inner / aspect) + 3;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF page(0, 0, width() - 3, height() - 3);
        // Shadow first: the page then covers it except for the strips at the right and bottom. The
        // white fill shows through where the image is transparent.
        p.fillRect(page.translated(3, 3), kit::colorsFor(this).stroke);
        p.fillRect(page, Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(page, _image);
        p.setPen(QPen(kit::colorsFor(this).stroke, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(page.adjusted(1, 1, -1, -1));
    }

private:
    QImage _image;
};

} // namespace

std::shared_ptr<PendingPages> PendingPages::start(QCoro::Task<QList<QByteArray>> making)
{
    auto pending = std::make_shared<PendingPages>();
    // A QCoro task runs at once up to its first suspension, so the pages can be settled before
    // start() returns. Callers therefore read state() and don't rely on the signal alone.
    unawaited(await(QPointer<PendingPages>(pending.get()), std::move(making)), QStringLiteral("template previews"));
    return pending;
}

// Static, with a guarded pointer in place of this, because the object may be destroyed during the
// wait.
QCoro::Task<void> PendingPages::await(QPointer<PendingPages> self, QCoro::Task<QList<QByteArray>> making)
{
    QList<QByteArray> pages;
    bool failed = false;
    try {
        pages = co_await std::move(making);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // One empty page fails the whole list: three pages with the second empty end as failed with
    // none kept. An empty list fails too.
    for (const QByteArray& page : pages) {
        if (page.isEmpty()) {
            failed = true;
        }
    }
    self->_state = failed || pages.isEmpty() ? State::failed : State::done;
    self->_pages = failed ? QList<QByteArray>() : pages;
    // Emitted last, so that slots reading state() and pages() see the final values.
    emit self->settledNow();
}

QCoro::Task<void> PendingPages::settled()
{
    // The signal comes only once; waiting for it after the list has settled would never end.
    if (_state == State::pending) {
        co_await qCoro(this, &PendingPages::settledNow);
    }
}

TemplatePreviewPages::TemplatePreviewPages(std::shared_ptr<PendingPages> pages, TemplatePaper paper, QWidget* parent)
    : QWidget(parent), _pages(std::move(pages)), _paper(paper), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("tpl-preview-pages"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(12);
    connect(_pages.get(), &PendingPages::settledNow, this, [this] { show(); });
    show();
}

// Hides QWidget::show(): it rebuilds the content for the current state.
void TemplatePreviewPages::show()
{
    // takeAt() only unhooks the layout item; the widget remains a child of this one and has to be
    // deleted as well.
    while (QLayoutItem* item = _layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _views.clear();
    switch (_pages->state()) {
    case PendingPages::State::pending: {
        auto* box = new PagePlaceholder(templatePaperWidth(_paper) / templatePaperHeight(_paper), 4, 400,
                                        QSizePolicy::Preferred);
        _layout->addWidget(new Pulse(box));
        break;
    }
    case PendingPages::State::failed:
        _layout->addWidget(new Notice(catalogueOf(this)->tplSampleFailed(), true, KitIcon::error));
        break;
    case PendingPages::State::done: {
        const int count = int(_pages->pages().size());
        for (int i = 0; i < count; ++i) {
            // Bytes that can't be decoded give a null image, for which PageView uses its fallback
            // proportion.
            auto* view = new PageView(QImage::fromData(_pages->pages()[i], "PNG"));
            view->setObjectName(QStringLiteral("tpl-preview-page-%1").arg(i));
            kit::setAccessibleRole(view, QAccessible::Graphic);
            view->setAccessibleName(QStringLiteral("%1 / %2").arg(i + 1).arg(count));
            _layout->addWidget(view);
            _views.append(view);
        }
        break;
    }
    }
}

} // namespace orvel
