/*
 * Lays pages out in one scrolled column, paints the visible ones and turns clicks, keys and
 * Ctrl+wheel into signals. relayout() derives the column width, page tops and scroll range from
 * the aspects and the viewport, and has to follow a change of either, since painting and hit tests
 * read those results. Movement of the scroll bar arrives in scrollContentsBy(), which updates the
 * current page and schedules a paint. Painting is also what asks the render cache for images: its
 * rendered signal repaints the viewport, and that paint picks up the finished page.
 */
#include "screens/pdf/pdf_page_list.h"

#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_viewer_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/spinner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace orvel {

namespace {

// Beyond this many pages in view the rest wait for the next paint, so a
// column of tiny pages never pushes its own renders out of the cache.
constexpr int askedPerPaint = PdfPageRenders::capacity;
// Manhattan distance, so a release 3 right and 3 down of the press is still a tap, while 4 and 3
// make a drag.
constexpr int tapSlop = 6;
constexpr double counterHeight = 30;

} // namespace

PdfPageList::PdfPageList(PdfPageRenders* renders, QWidget* parent)
    : QAbstractScrollArea(parent)
    , _renders(renders)
{
    setObjectName(QStringLiteral("PdfPageList"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    _spin.setInterval(40);
    connect(&_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    _clock.start();
    connect(_renders, &PdfPageRenders::rendered, viewport(), qOverload<>(&QWidget::update));
}

void PdfPageList::setPages(QList<double> aspects)
{
    _aspects = std::move(aspects);
    _current = 0;
    relayout();
    verticalScrollBar()->setValue(0);
    trackPage();
    viewport()->update();
}

void PdfPageList::updatePages(QList<double> aspects)
{
    // Both values are read before relayout(), which may clamp the scroll bar and so change
    // _current through scrollContentsBy(). With a page top at 1000 and the view at 1150, the page
    // is entered by 150; if its new top is 800, the view goes to 950.
    const int top = _current;
    const double into = top < _tops.size() ? offset() - _tops[top] : 0;
    _aspects = std::move(aspects);
    relayout();
    if (top < _tops.size()) {
        scrollToOffset(_tops[top] + into);
    }
    trackPage();
    viewport()->update();
}

void PdfPageList::setBottomInset(double inset)
{
    _bottomInset = inset;
    relayout();
}

void PdfPageList::setCounterText(QString text)
{
    if (text != _counter) {
        _counter = std::move(text);
        viewport()->update();
    }
}

void PdfPageList::relayout()
{
    const double room = viewport()->width();
    _column = PdfViewerLayout::columnWidth(room);
    _renderWidth = PdfViewerLayout::renderWidth(_column, devicePixelRatioF());
    _tops = PdfViewerLayout::pageTops(_column, _aspects);
    const double height = PdfViewerLayout::contentHeight(_column, _aspects, _bottomInset);
    QScrollBar* bar = verticalScrollBar();
    // Rounding up keeps the last fraction of a pixel reachable: 1000.4 of content in a viewport
    // 600 high gives a range of 401. A page step there is 552, so 48 pixels of the old view stay
    // visible.
    bar->setRange(0, std::max(0, int(std::ceil(height - viewport()->height()))));
    bar->setPageStep(std::max(1, viewport()->height() - 48));
}

QRectF PdfPageList::pageRect(int index) const
{
    if (index < 0 || index >= _aspects.size()) {
        return {};
    }
    const double left = (viewport()->width() - _column) / 2;
    return {left, _tops[index], _column, _column / _aspects[index]};
}

double PdfPageList::offset() const
{
    return verticalScrollBar()->value();
}

void PdfPageList::scrollToOffset(double offset)
{
    verticalScrollBar()->setValue(int(std::lround(offset)));
}

int PdfPageList::pageAt(QPoint point) const
{
    // The point moves into list coordinates first. The loop ends at the first page that starts
    // below it, so a point in a gap or beside the column gives -1 without a walk through the rest.
    const double y = point.y() + offset();
    for (int i = PdfViewerLayout::currentPage(_tops, y - PdfViewerLayout::pageSlack); i < _tops.size() && _tops[i] <= y;
         ++i) {
        if (pageRect(i).contains(QPointF(point.x(), y))) {
            return i;
        }
    }
    return -1;
}

QRectF PdfPageList::counterRect() const
{
    const QFont font = kit::fontOf(kit::bodyStyle(this), _counter);
    const double width = QFontMetricsF(font).horizontalAdvance(_counter) + 28;
    // In a viewport 600 high without inset the pill spans 554 to 584; the 28 added to the text
    // width leaves 14 at each end.
    const double bottom = viewport()->height() - 16 - _bottomInset;
    return {(viewport()->width() - width) / 2, bottom - counterHeight, width, counterHeight};
}

void PdfPageList::trackPage()
{
    if (_tops.isEmpty()) {
        return;
    }
    const int page = PdfViewerLayout::currentPage(_tops, offset());
    if (page != _current) {
        _current = page;
        emit currentPageChanged(page);
    }
}

// box is in viewport coordinates. With ask off, no render is requested and the page counts as
// pending. The pending flag is set but not cleared here, so it collects the answer for a whole
// paint.
void PdfPageList::paintPage(QPainter& p, int index, const QRectF& box, bool ask, bool& pending)
{
    const kit::Roles roles = kit::roles(this);
    QImage image;
    const PdfPageRenders::State state
        = ask ? _renders->page(index, _renderWidth, &image) : PdfPageRenders::State::pending;
    if (state == PdfPageRenders::State::pending) {
        // The page's earlier image stays until the new one is there.
        image = _renders->shownImage(index);
    }
    const QRect target = box.toAlignedRect().adjusted(1, 1, -1, -1);
    if (image.isNull()) {
        kit::paintBox(p, box, 4, Qt::white, QColor(0, 0, 0, 28), 1, kit::shadow(this, 2));
    } else {
        // The opaque image covers the box's inside: only its shadow and
        // border are painted, around it (three page-sized antialiased fills
        // took over a millisecond a page).
        p.save();
        p.setClipRegion(QRegion(box.toAlignedRect().adjusted(-4, -4, 4, 4)) - QRegion(target), Qt::IntersectClip);
        kit::paintBox(p, box, 4, Qt::white, QColor(0, 0, 0, 28), 1, kit::shadow(this, 2));
        p.restore();
        // The image is the column's width and the inside of the border two
        // pixels less: its middle is drawn as it is, a plain copy, which
        // keeps scrolling smooth (a scaled draw took milliseconds a page).
        const double ratio = devicePixelRatioF();
        const QSize device(qRound(target.width() * ratio), qRound(target.height() * ratio));
        const QSize spare = image.size() - device;
        p.save();
        // At a ratio of 2 a target 598 wide takes 1196 device pixels; an image of 1200 has 4 to
        // spare and is copied from its pixel 2 on. Integer halves keep the start on a whole pixel,
        // so 3 spare begins at 1. A larger or negative difference, as for an earlier image of
        // another width, is scaled.
        if (spare.width() >= 0 && spare.height() >= 0 && spare.width() <= 4 && spare.height() <= 4) {
            p.drawImage(QRectF(target), image, QRectF(QPointF(spare.width() / 2, spare.height() / 2), QSizeF(device)));
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image);
        }
        p.restore();
        if (state == PdfPageRenders::State::done) {
            return;
        }
    }
    if (state == PdfPageRenders::State::failed) {
        paintKitIcon(p, KitIcon::brokenImage, QRectF(box.center() - QPointF(18, 18), QSizeF(36, 36)),
            QColor(0x8a, 0x8a, 0x8a), layoutDirection() == Qt::RightToLeft);
        return;
    }
    // A page that still shows an earlier image gets no spinner and does not keep the timer
    // running.
    if (image.isNull()) {
        pending = true;
        // One turn a second: at 2350 ms the spinner stands at 0.35.
        const double turn = std::fmod(_clock.elapsed() / 1000.0, 1.0);
        paintSpinner(p, QRectF(box.center() - QPointF(11, 11), QSizeF(22, 22)), 2.5, roles.quiet, turn);
    }
}

void PdfPageList::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kit::roles(this).background);
    const double top = offset();
    const double bottom = top + viewport()->height();
    bool pending = false;
    int asked = 0;
    for (int i = PdfViewerLayout::currentPage(_tops, top - PdfViewerLayout::pageSlack); i < _tops.size(); ++i) {
        const QRectF box = pageRect(i);
        // Relies on ascending tops: once one page starts below the view, so do the rest.
        if (box.top() > bottom) {
            break;
        }
        if (box.bottom() < top) {
            continue;
        }
        paintPage(p, i, box.translated(0, -top), asked < askedPerPaint, pending);
        ++asked;
    }
    // Started or stopped on a change alone, since start() on a running timer would begin its
    // interval again with each paint.
    if (pending != _spin.isActive()) {
        pending ? _spin.start() : _spin.stop();
    }
    if (!_counter.isEmpty() && !_aspects.isEmpty()) {
        const QRectF pill = counterRect();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 178));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        TextStyle style = kit::bodyStyle(this);
        style.weight = 700;
        style.color = Qt::white;
        kit::drawText(p, pill, _counter, style, Qt::AlignCenter);
    }
}

void PdfPageList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The same place in the document stays in view across a new column width.
    const double oldHeight = PdfViewerLayout::contentHeight(_column, _aspects, _bottomInset);
    // Taken before relayout() replaces _column. An offset of 1500 in 6000 is 0.25, which becomes
    // 2000 in a height of 8000.
    const double fraction = oldHeight > 0 ? offset() / oldHeight : 0;
    relayout();
    const double newHeight = PdfViewerLayout::contentHeight(_column, _aspects, _bottomInset);
    scrollToOffset(fraction * newHeight);
    trackPage();
}

void PdfPageList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ScreenChangeInternal) {
        // Another screen can have another pixel ratio, which changes the width to render at.
        relayout();
        viewport()->update();
    }
}

void PdfPageList::scrollContentsBy(int, int)
{
    trackPage();
    viewport()->update();
}

void PdfPageList::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        bar->setValue(bar->minimum());
        return;
    case Qt::Key_End:
        bar->setValue(bar->maximum());
        return;
    case Qt::Key_Space:
        bar->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                  : QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Plus:
    // Plus shares its key with the equals sign on many keyboards, where it would need Shift as
    // well.
    case Qt::Key_Equal:
        if (ctrl && !_aspects.isEmpty()) {
            emit zoomAsked(_current);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!_aspects.isEmpty()) {
            emit zoomAsked(_current);
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PdfPageList::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0 && !_aspects.isEmpty()) {
            const int under = pageAt(event->position().toPoint());
            emit zoomAsked(under >= 0 ? under : _current);
        }
        // Taken in both directions, so Ctrl+wheel down does not scroll the list.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PdfPageList::mousePressEvent(QMouseEvent* event)
{
    // A press of another button clears the flag, so the release of a left button held with it is
    // no tap.
    _pressed = event->button() == Qt::LeftButton;
    _pressAt = event->position().toPoint();
    QAbstractScrollArea::mousePressEvent(event);
}

void PdfPageList::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (_pressed && event->button() == Qt::LeftButton && (at - _pressAt).manhattanLength() <= tapSlop) {
        if (const int page = pageAt(at); page >= 0) {
            emit pageTapped(page);
        }
    }
    _pressed = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

} // namespace orvel
