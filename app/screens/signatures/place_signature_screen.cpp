/*
 * Lets the user put one signature image on a page of a PDF and returns the place in fractions of
 * the page. choose pushes the screen and waits until its route is gone; done fills the shared
 * _result beforehand, and any other way out leaves it empty. load runs once, on the first show,
 * and replaces the assumed page count and shapes with real ones. A tap, a page turn or a change to
 * the box sets _touched, which keeps load from overwriting the place. Both aspects are width over
 * height, so the signature's height on the page is w * page aspect / signature aspect.
 */
#include "screens/signatures/place_signature_screen.h"

#include "ui/dialogs/dialogs.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/placed_signature_box.h"
#include "screens/signatures/signature_page_frame.h"
#include "screens/signatures/signature_page_parts.h"
#include "services/image/image_service.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/pill_button.h"
#include "ui/kit/well.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// The page: white, its rendering stretched over it when there is one; a
// press outside the signature's box moves the signature there.
class PlacePageView : public QWidget {
public:
    explicit PlacePageView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("signPlacePage"));
    }
    // Receives the press and the view's size in the same units, so that the receiver can turn the
    // point into page fractions.
    std::function<void(QPointF, QSizeF)> onTap;
    std::function<void()> onResized;
    void setImage(std::optional<QImage> image)
    {
        _image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { paintSignaturePage(this, _image.value_or(QImage())); }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onTap) {
            onTap(event->position(), QSizeF(size()));
        }
    }
    // The box is laid out in this view's pixels and a rendering needs its width, so both depend on
    // hearing of a new size.
    void resizeEvent(QResizeEvent*) override
    {
        if (onResized) {
            onResized();
        }
    }

private:
    std::optional<QImage> _image;
};

} // namespace

PlaceSignatureScreen::PlaceSignatureScreen(QString pdf, QString signature, std::optional<SignaturePlace> place,
                                           QWidget* parent)
    : QWidget(parent)
    , _pdf(std::move(pdf))
    , _signature(std::move(signature))
    , _given(place)
    , _result(std::make_shared<std::optional<SignaturePlace>>())
{
    setObjectName(QStringLiteral("placeSignature"));
    // Provisional values: the page count and the shapes are not known yet, and load sets page and
    // place again unless the user has changed something by then.
    _page = place ? std::max(0, place->page) : 0;
    _placement = place ? fromPlace(*place) : defaultOn(0);
    if (!place) {
        _page = 0;
    }
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {16, 8, 16, 16}, 12);
    InstrumentHeaderOptions header;
    header.title = l10n->signPlaceTitle();
    header.subtitle = l10n->signPlaceSubtitle();
    header.leadingIcon = KitIcon::chevronBack;
    column->addWidget(new InstrumentHeader(header, this));

    auto* page = new PlacePageView;
    QPointer<PlaceSignatureScreen> self(this);
    page->onTap = [self](QPointF at, QSizeF view) {
        if (self) {
            self->moveTo(at, view);
        }
    };
    page->onResized = [self] {
        if (self) {
            self->refreshBox();
            self->requestImage();
        }
    };
    _pageView = page;
    _frame = new SignaturePageFrame(page, 16);
    auto* well = new Well(_frame, Qt::AlignCenter, this);
    well->setObjectName(QStringLiteral("signPlacePanel"));
    column->addWidget(well, 1);

    auto* barRow = new QHBoxLayout;
    auto* bar = new QWidget(this);
    bar->setMaximumWidth(560);
    auto* barLayout = kit::row(bar, {});
    const PageTurnButtons turns =
        pageTurnButtons(this, QStringLiteral("signPlacePrev"), QStringLiteral("signPlaceNext"), [self](int step) {
            if (self) {
                self->goTo(self->page() + step);
            }
        });
    _prev = turns.prev;
    _next = turns.next;
    _pageLabel = new KitLabel(QString(), [](const QWidget* w) { return kit::mono(w, std::nullopt, 12); }, 1,
                              Qt::AlignCenter, bar);
    _pageLabel->setObjectName(QStringLiteral("signPlacePageLabel"));
    barLayout->addWidget(_prev);
    barLayout->addWidget(_pageLabel, 1);
    barLayout->addWidget(_next);
    // The stretches 1, 4 and 1 give the bar about two thirds of the row, up to its maximum of 560,
    // and keep it centred.
    barRow->addStretch(1);
    barRow->addWidget(bar, 4);
    barRow->addStretch(1);
    column->addLayout(barRow);

    auto* use = new PillButton(l10n->signPlaceUse(), [self] {
        if (self) {
            self->done();
        }
    }, KitIcon::check);
    use->setObjectName(QStringLiteral("signPlaceUse"));
    column->addWidget(use);
    // Comes last because it fills in the frame, the buttons, the label and the page view made
    // above.
    refresh();
}

PlaceSignatureScreen::~PlaceSignatureScreen() = default;

QCoro::Task<std::optional<SignaturePlace>> PlaceSignatureScreen::choose(QPointer<QWidget> context, QString pdf,
                                                                         QString signature,
                                                                         std::optional<SignaturePlace> place)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    auto* screen = new PlaceSignatureScreen(pdf, signature, place);
    // Shares the result before the push, since the screen itself may be destroyed by the time the
    // wait ends.
    const auto result = screen->_result;
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QStringLiteral("/sign/place"), screen));
    co_await std::move(closed);
    std::optional<SignaturePlace> chosen = *result;
    co_return chosen;
}

bool PlaceSignatureScreen::hasUnsavedWork() const
{
    // Work counts as unsaved from the first change until done has stored a result.
    return _touched && !*_result;
}

QCoro::Task<bool> PlaceSignatureScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

double PlaceSignatureScreen::pageAspect(int page) const
{
    // A page whose shape is not known, as before load has finished, gets the default shape.
    return page >= 0 && page < _aspects.size() ? _aspects.at(page) : defaultPageAspect;
}

bool PlaceSignatureScreen::hasImageOf(int page) const
{
    // An entry without an image only marks a rendering that was asked for, so finding the key is
    // not enough.
    const auto found = _images.find(page);
    return found != _images.end() && found->second.has_value();
}

SignaturePlacement PlaceSignatureScreen::fromPlace(const SignaturePlace& place) const
{
    SignaturePlacement out;
    out.page = place.page;
    out.file = _signature;
    out.aspect = _signatureAspect;
    out.x = place.x;
    out.y = place.y;
    // The stored height is not taken over; it follows from the width and the two aspects wherever
    // it is needed.
    out.w = place.w;
    return out;
}

SignaturePlacement PlaceSignatureScreen::defaultOn(int page) const
{
    SignaturePlacement out;
    out.page = page;
    out.file = _signature;
    out.aspect = _signatureAspect;
    out.w = 0.36;
    out.x = (1 - 0.36) * 0.9;
    // Puts the signature towards the bottom right, at nine tenths of the free room each way. With
    // a page aspect of 0.75 and a signature aspect of 3, the height is 0.09, so x is 0.576 and y
    // 0.819. A signature higher than the page would give a negative y, which the clamp turns into
    // 0.
    out.y = std::clamp((1 - pageAspect(page) * 0.36 / _signatureAspect) * 0.9, 0.0, 1.0);
    return out;
}

void PlaceSignatureScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        unawaited(load(this), QStringLiteral("PlaceSignatureScreen.load"));
    }
}

QCoro::Task<void> PlaceSignatureScreen::load(QPointer<PlaceSignatureScreen> self)
{
    if (!self) {
        co_return;
    }
    AppServices& services = AppScope::of(self);
    PdfService* pdf = services.pdf();
    ImageService* images = services.images();
    // Copied before the first wait, because the second read starts without testing self again.
    const QString file = self->_pdf;
    const QString signature = self->_signature;
    std::optional<PdfInspection> inspection;
    // Each read has its own try block, so an unreadable PDF does not stop the image from being
    // measured; whichever fails leaves its assumed values in place.
    try {
        JobTask<PdfInspection> inspecting = pdf->inspect(file);
        inspection = co_await std::move(inspecting);
    } catch (const std::exception& error) {
        qDebug("place signature: the PDF was not read: %s", error.what());
    }
    std::optional<ImageSize> size;
    try {
        JobTask<ImageSize> sizing = images->size(signature);
        size = co_await std::move(sizing);
    } catch (const std::exception& error) {
        qDebug("place signature: the image was not read: %s", error.what());
    }
    if (!self) {
        co_return;
    }
    if (inspection && inspection->pageCount > 0) {
        self->_pageCount = inspection->pageCount;
        self->_aspects.clear();
        for (const sheaf::PdfPageInfo& info : inspection->pages) {
            const double aspect = displayAspect(info.rotation, info.height, info.width);
            // One entry per page, in page order, as pageAspect looks them up by index. A shape
            // that is not positive is replaced, since it would give the signature no height.
            self->_aspects.append(aspect > 0 ? aspect : defaultPageAspect);
        }
    }
    // Sizes below 1 are refused because the aspect is a divisor later on; an image of 600 by 200
    // gives 3.
    if (size && size->width >= 1 && size->height >= 1) {
        self->_signatureAspect = double(size->width) / double(size->height);
    }
    self->_loaded = true;
    if (!self->_touched) {
        // A given place counts only if its page exists. In a document of 5 pages a place on index
        // 7 is dropped, and the signature starts at the default place on the last page, index 4.
        if (self->_given && self->_given->page >= 0 && self->_given->page < self->_pageCount) {
            self->_page = self->_given->page;
            self->_placement = self->fromPlace(*self->_given);
        } else {
            self->_page = self->_pageCount - 1;
            self->_placement = self->defaultOn(self->_page);
        }
    } else {
        // The user's own place stays; only the real aspect of the image is taken.
        self->_placement.aspect = self->_signatureAspect;
    }
    self->refresh();
}

void PlaceSignatureScreen::requestImage()
{
    // Nothing is asked for before load has finished or while the view has no width. An entry in
    // _images, even an empty one, means the page was already requested, so later resizes do not
    // render it again.
    if (!_pageView || !_loaded || _images.count(_page) || _pageView->width() <= 0) {
        return;
    }
    // The width is in device pixels, kept between 300 and 1800: a view 600 wide at a ratio of 2
    // asks for 1200, one 1000 wide at the same ratio for 1800.
    const int width = std::clamp(int(std::lround(_pageView->width() * _pageView->devicePixelRatioF())), 300, 1800);
    // The empty entry is made before the task starts, so a resize during rendering finds it and
    // does not start a second one.
    _images[_page] = std::nullopt;
    unawaited(renderPage(this, _page, width), QStringLiteral("PlaceSignatureScreen.render"));
}

QCoro::Task<void> PlaceSignatureScreen::renderPage(QPointer<PlaceSignatureScreen> self, int page, int width)
{
    // The task runs up to its first wait inside requestImage's call, so self is still there for
    // these reads; after the wait it is tested.
    PdfService* pdf = AppScope::of(self).pdf();
    const QString file = self->_pdf;
    std::optional<QImage> image;
    try {
        JobTask<std::optional<QByteArray>> rendering = pdf->renderPage(file, page, width);
        const std::optional<QByteArray> png = co_await std::move(rendering);
        if (png) {
            QImage decoded;
            if (decoded.loadFromData(*png, "PNG")) {
                image = decoded;
            }
        }
    } catch (const std::exception& error) {
        qDebug("place signature: page %d was not rendered: %s", page, error.what());
    }
    if (!self || !image) {
        co_return;
    }
    // The image is kept under the page it was made for, even if the user has turned on since; only
    // the current page's image goes to the view.
    self->_images[page] = image;
    if (self->_page == page) {
        static_cast<PlacePageView*>(self->_pageView.data())->setImage(image);
    }
}

void PlaceSignatureScreen::goTo(int index)
{
    if (index < 0 || index >= _pageCount || index == _page) {
        return;
    }
    SignaturePlacement moved = defaultOn(index);
    // Width and position carry over from the page being left, so the signature stays where it was
    // as far as the new page's shape allows.
    moved.w = _placement.w;
    moved.x = clampedOnPage(_placement.x, 0, 1 - moved.w);
    // The greatest y at which the whole signature fits: 0.91 for a height of 0.09. A signature
    // higher than the page leaves no room and goes to the top edge.
    const double room = std::clamp(1 - moved.w * pageAspect(index) / _signatureAspect, 0.0, 1.0);
    moved.y = clampedOnPage(_placement.y, 0, room);
    _page = index;
    _placement = moved;
    _touched = true;
    refresh();
}

void PlaceSignatureScreen::moveTo(QPointF point, QSizeF view)
{
    // The size is a divisor below, so a view without an area is left alone.
    if (view.width() <= 0 || view.height() <= 0) {
        return;
    }
    const double w = _placement.w;
    const double h = w * pageAspect(_page) / _signatureAspect;
    // Half the signature's size is taken off so that its centre lands on the press: at 300 of 600
    // pixels with a width of 0.36, x becomes 0.5 - 0.18 = 0.32.
    _placement.x = clampedOnPage(point.x() / view.width() - w / 2, 0, 1 - w);
    _placement.y = clampedOnPage(point.y() / view.height() - h / 2, 0, std::clamp(1 - h, 0.0, 1.0));
    _touched = true;
    // Page and image are unchanged, so only the box has to be laid out again.
    refreshBox();
}

void PlaceSignatureScreen::done()
{
    const double aspect = pageAspect(_placement.page);
    double h = _placement.w * aspect / _signatureAspect;
    // The height is cut off at the page's lower edge: with y at 0.95 and a height of 0.09, 0.05 is
    // returned. The result must be stored before the route is removed, because that ends the wait
    // in choose, which then reads it.
    h = std::clamp(std::min(h, 1 - _placement.y), 0.0, 1.0);
    *_result = SignaturePlace{_placement.page, _placement.x, _placement.y, _placement.w, h};
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        // Removes this screen's own route by name rather than whatever is on top.
        route->navigator()->remove(route);
    }
}

void PlaceSignatureScreen::refresh()
{
    const auto l10n = catalogueOf(this);
    if (_frame) {
        _frame->setAspect(pageAspect(_page));
    }
    if (_prev) {
        _prev->setEnabled(_page > 0);
        _next->setEnabled(_page + 1 < _pageCount);
        _pageLabel->setText(l10n->signPlacePageOf(_page + 1, _pageCount));
    }
    if (auto* view = static_cast<PlacePageView*>(_pageView.data())) {
        const auto found = _images.find(_page);
        // Without an image for this page the view is cleared, so the page shown before does not
        // stay under the new number.
        view->setImage(found != _images.end() ? found->second : std::nullopt);
    }
    refreshBox();
    // Returns at once if the page was already requested or load has not finished; load ends with
    // another refresh, which gives the first page its rendering.
    requestImage();
}

void PlaceSignatureScreen::refreshBox()
{
    if (!_pageView) {
        return;
    }
    // The box is made once and afterwards only fitted to the view's current size and the page's
    // shape.
    if (_box) {
        _box->rebuild(QSizeF(_pageView->size()), pageAspect(_page), true);
        return;
    }
    PlacedSignatureBox::Options options;
    // The box works on the screen's own _placement through this pointer. goTo, moveTo and load
    // assign to that same member, so the address stays valid and the box has the new values when
    // it is rebuilt.
    options.placement = &_placement;
    options.pageSize = QSizeF(_pageView->size());
    options.pageAspect = pageAspect(_page);
    options.selected = true;
    QPointer<PlaceSignatureScreen> self(this);
    // A change made in the box counts as the user's own, just as a tap or a page turn does.
    options.onChanged = [self] {
        if (self) {
            self->_touched = true;
        }
    };
    _box = new PlacedSignatureBox(std::move(options), _pageView);
    _box->setObjectName(QStringLiteral("signPlaceBox"));
    _box->show();
}

} // namespace orvel
