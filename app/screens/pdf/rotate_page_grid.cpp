/*
 * Draws the pages as a scrolling grid of pictures and reports a click or key press on a tile
 * through a callback. GridCanvas paints and takes the input, but reads the count, selection, turn,
 * focus and thumbnails back from RotatePageGrid. A toggle changes nothing in the selection here:
 * the tile looks selected once the owner has called setSelected(). New pages or a new width go
 * through relayout(), which sizes the tiles, the canvas and the box, in that order, and then tries
 * to restore a kept scroll position.
 */
#include "screens/pdf/rotate_page_grid.h"

#include "l10n/app_localizations.h"
#include "screens/pdf/page_icons.h"
#include "screens/pdf/page_thumbs.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace orvel {

namespace {

// Height kept free at the foot of a tile for the page number.
constexpr int labelRoom = 22;

// Takes the keyboard focus in place of the grid, whose own policy is NoFocus, so the keys and the
// accessible name belong to this widget.
class GridCanvas : public QWidget {
public:
    explicit GridCanvas(RotatePageGrid* grid)
        : QWidget(nullptr)
        , _grid(grid)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Repaints about 16 times a second for the pulsing shade, and runs only while a paint has
        // found a picture still missing.
        _pulse.setInterval(60);
        connect(&_pulse, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        _clock.start();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        bool waiting = false;
        for (int i = 0; i < _grid->count(); ++i) {
            const QRectF tile = _grid->tileRect(i);
            // Skipping tiles outside the painted area saves more than drawing: paintTile() calls
            // load(), so pages that are not painted are not asked for here.
            if (!tile.intersects(QRectF(event->rect()))) {
                continue;
            }
            // paintTile() stands on the left so that it runs for each tile; after the ||, the
            // first waiting tile would keep the later ones from being drawn.
            waiting = paintTile(p, i, tile) || waiting;
        }
        // The timer is touched on a change alone, because start() on a running timer begins its
        // interval anew.
        if (waiting != _pulse.isActive()) {
            waiting ? _pulse.start() : _pulse.stop();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        _pressed = tileAt(event->position());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int tile = tileAt(event->position());
        // Press and release must hit the same tile, so dragging off a tile or pressing in a gap
        // toggles nothing.
        if (event->button() == Qt::LeftButton && tile >= 0 && tile == _pressed && _grid->onToggle()) {
            // The focus and its scrolling come before the callback: RotatePdfScreen rebuilds
            // inside it and hides the grid, which keeps the scroll position of that moment.
            _grid->setFocusedTile(tile);
            _grid->onToggle()(tile);
        }
        _pressed = -1;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int n = _grid->count();
        // With no focused tile yet the keys count from the first one: Right goes to tile 1, and
        // Space toggles tile 0.
        const int at = _grid->focusedTile() < 0 ? 0 : _grid->focusedTile();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        switch (event->key()) {
        case Qt::Key_Left:
            // In a right-to-left layout the columns are mirrored, so the next page lies to the
            // left.
            _grid->setFocusedTile(at + (rtl ? 1 : -1));
            return;
        case Qt::Key_Right:
            _grid->setFocusedTile(at + (rtl ? -1 : 1));
            return;
        case Qt::Key_Up:
            // Steps past either end are clamped by setFocusedTile(): Up from tile 1 asks for -2
            // and lands on tile 0.
            _grid->setFocusedTile(at - RotatePageGrid::columns);
            return;
        case Qt::Key_Down:
            _grid->setFocusedTile(at + RotatePageGrid::columns);
            return;
        case Qt::Key_Home:
            _grid->setFocusedTile(0);
            return;
        case Qt::Key_End:
            _grid->setFocusedTile(n - 1);
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (n > 0 && _grid->onToggle()) {
                _grid->setFocusedTile(at);
                _grid->onToggle()(at);
            }
            return;
        default:
            break;
        }
        // Keys not used here go to the base class, which lets them pass on to the parent widgets.
        QWidget::keyPressEvent(event);
    }

private:
    int tileAt(QPointF point) const
    {
        // A point in the gap between tiles belongs to none of them and gives -1.
        for (int i = 0; i < _grid->count(); ++i) {
            if (_grid->tileRect(i).contains(point)) {
                return i;
            }
        }
        return -1;
    }

    // Gives whether the picture is still rendering.
    bool paintTile(QPainter& p, int index, const QRectF& tile)
    {
        const kit::Roles roles = kit::roles(this);
        const ColorScheme& scheme = ThemeScope::of(this).scheme;
        const bool selected = _grid->selected().contains(index);
        if (selected) {
            kit::paintBox(p, tile, kit::radius(this, 10), scheme.primaryContainer, scheme.primary, 2);
        } else {
            kit::paintBox(p, tile, kit::radius(this, 10), roles.surface, scheme.outline, 1);
        }
        // The dashed ring shows while the canvas has the keyboard; the focused index itself
        // outlives a loss of focus.
        if (index == _grid->focusedTile() && hasFocus()) {
            p.setPen(QPen(scheme.primary, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(tile.adjusted(3, 3, -3, -3), 8, 8);
        }
        // Leaves 6 on each side and the label's room below: a tile of 200 by 256.4 has a picture
        // area of 188 by 222.4.
        const QRectF picture(tile.x() + 6, tile.y() + 6, tile.width() - 12, tile.height() - 12 - labelRoom);
        TextStyle label = kit::smallStyle(this);
        label.color = selected ? scheme.onPrimaryContainer : roles.body;
        kit::drawText(p, QRectF(tile.x(), picture.bottom() + 2, tile.width(), labelRoom - 4),
            QString::number(index + 1), label, Qt::AlignCenter);
        PageThumbs* thumbs = _grid->thumbs();
        // load() gives the state at each paint; with no reader the tile counts as failed and gets
        // the broken picture icon.
        const PageThumbs::State state = thumbs ? thumbs->load(index) : PageThumbs::State::failed;
        if (state == PageThumbs::State::done) {
            const QImage image = thumbs->picture(index);
            // A picture that is done but null falls through to the same icon.
            if (!image.isNull()) {
                const int turns = _grid->quarterTurns(index);
                const bool sideways = turns % 2 == 1;
                // A quarter turn swaps width and height, so the image is fitted to the swapped
                // room. In an area of 188 by 222, a 300 by 400 image is fitted to 222 by 188,
                // becomes 141 by 188, and covers 188 by 141 once turned.
                const QSizeF room = sideways ? picture.size().transposed() : picture.size();
                const QSizeF fitted = QSizeF(image.size()).scaled(room, Qt::KeepAspectRatio);
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                // With the origin in the middle of the area, the turn is about the picture's own
                // centre; save() and restore() keep it from the next tile.
                p.translate(picture.center());
                p.rotate(90.0 * turns);
                p.drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), image);
                p.restore();
                return false;
            }
        }
        if (state == PageThumbs::State::pending || state == PageThumbs::State::absent) {
            // Runs from 0 to 2 in 1.8 seconds and is folded into a rise and a fall, so the opacity
            // factor goes from 0.45 to 1 and back. At 450 ms the phase is 0.5 and the factor
            // 0.725.
            const double phase = std::fmod(_clock.elapsed() / 900.0, 2.0);
            QColor shade = roles.placeholder;
            shade.setAlphaF(float(shade.alphaF() * (0.45 + 0.55 * (phase < 1 ? phase : 2 - phase))));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(picture, 4, 4);
            return true;
        }
        paintPageIcon(
            p, PageIcon::brokenImage, QRectF(picture.center() - QPointF(12, 12), QSizeF(24, 24)), roles.quiet);
        return false;
    }

    RotatePageGrid* _grid;
    int _pressed = -1;
    QTimer _pulse;
    QElapsedTimer _clock;
};

} // namespace

RotatePageGrid::RotatePageGrid(std::function<void(int)> onToggle, QWidget* parent)
    : QScrollArea(parent)
    , _onToggle(std::move(onToggle))
    , _canvas(new GridCanvas(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout() gives the canvas its size, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setWidget(_canvas);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the background filling on; without it the surface
    // behind the grid would be covered.
    _canvas->setAutoFillBackground(false);
    // A scroll of the user's own wins over a position kept for a rebuild.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { _kept.reset(); });
}

double RotatePageGrid::rowsHeight(int count, double width)
{
    // Rounds up to whole rows, with a gap between rows but none after the last: 7 tiles make 3
    // rows and 2 gaps, and 0 tiles make a height of 0.
    const int rows = (count + columns - 1) / columns;
    return rows <= 0 ? 0 : rows * tileHeightFor(width) + gap * (rows - 1);
}

double RotatePageGrid::boxHeight(int count, double width, double windowHeight)
{
    return std::min(rowsHeight(count, width), 0.6 * windowHeight);
}

void RotatePageGrid::setPages(int count, PageThumbs* thumbs)
{
    // The owner passes the same reader on later builds; its connection is kept then, as a second
    // one would repaint twice for each picture.
    if (_thumbs != thumbs) {
        if (_thumbs) {
            disconnect(_thumbs, nullptr, _canvas, nullptr);
        }
        _thumbs = thumbs;
        if (thumbs) {
            connect(thumbs, &PageThumbs::loaded, _canvas, [this](int) { _canvas->update(); });
        }
    }
    // A kept position was measured on the old rows and means nothing for another number of pages.
    if (count != _count) {
        _kept.reset();
    }
    _count = count;
    // Pulls the focus back into range; with no pages it becomes -1, which stands for no focused
    // tile.
    _focus = std::min(_focus, count - 1);
    relayout();
}

void RotatePageGrid::setSelected(QSet<int> selected)
{
    _selected = std::move(selected);
    announce();
    _canvas->update();
}

void RotatePageGrid::setDegrees(int degrees)
{
    _degrees = degrees;
    _canvas->update();
}

void RotatePageGrid::setFocusedTile(int index)
{
    if (_count == 0) {
        return;
    }
    _focus = std::clamp(index, 0, _count - 1);
    const QRectF tile = tileRect(_focus);
    // The vertical margin of half a tile around its centre brings the whole tile into view, not
    // just its middle.
    ensureVisible(int(tile.center().x()), int(tile.center().y()), 0, int(tile.height() / 2));
    announce();
    _canvas->update();
}

void RotatePageGrid::announce()
{
    // Screen readers hear the focused tile as a page, and whether it is selected.
    if (_focus < 0 || _focus >= _count) {
        _canvas->setAccessibleName(QString());
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    _canvas->setAccessibleName(_selected.contains(_focus) ? l10n.pdfRotatePageLabelSelected(_focus + 1)
                                                          : l10n.pdfRotatePageLabel(_focus + 1));
}

QRectF RotatePageGrid::tileRect(int index) const
{
    const double w = _tileWidth;
    const double h = w / aspect;
    // Tiles run row by row. With tiles 100 wide, index 4 is row 1, column 1, at x 108 and y about
    // 136.2; right to left, index 3 moves from column 0 to column 2.
    const int row = index / columns;
    int column = index % columns;
    if (layoutDirection() == Qt::RightToLeft) {
        column = columns - 1 - column;
    }
    return {column * (w + gap), row * (h + gap), w, h};
}

void RotatePageGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void RotatePageGrid::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // The first hide wins: a second one before the position is restored may find the bar already
    // set back, and must not overwrite it.
    if (!_kept) {
        _kept = verticalScrollBar()->value();
    }
}

void RotatePageGrid::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    restoreScroll();
}

void RotatePageGrid::restoreScroll()
{
    // Until the new layout gives the rows their height again, a kept
    // position would be cut short: it waits for a later layout then.
    if (_kept && isVisible() && *_kept <= verticalScrollBar()->maximum()) {
        // The exchange empties _kept as it reads it, so a position is restored once and later
        // layouts leave the user's scrolling alone.
        verticalScrollBar()->setValue(*std::exchange(_kept, std::nullopt));
    }
}

bool RotatePageGrid::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        // The direction changes where the tiles lie but not their size, so a repaint is enough.
        _canvas->update();
    }
    return QScrollArea::event(event);
}

void RotatePageGrid::relayout()
{
    const double windowHeight = window() ? window()->height() : 800;
    double width = this->width();
    // A box shorter than its rows scrolls, and its bar takes room from the tiles.
    if (rowsHeight(_count, width) > 0.6 * windowHeight) {
        // At a width of 616 tiles are 200 by 256.4, so 6 pages need 520.8; in a window 800 high
        // the box stops at 480, and the bar's width is taken off before the tiles are measured.
        width -= verticalScrollBar()->sizeHint().width();
    }
    // A grid not yet laid out can be narrower than its gaps; the floor keeps tile sizes positive.
    _tileWidth = std::max(1.0, tileWidthFor(width));
    const int content = int(std::ceil(rowsHeight(_count, width)));
    _canvas->resize(int(width), std::max(1, content));
    const int box = int(std::ceil(boxHeight(_count, this->width(), windowHeight)));
    // setFixedHeight() can resize the grid and lead back here through resizeEvent(); setting only
    // a changed height ends that loop.
    if (height() != box) {
        setFixedHeight(box);
    }
    // Comes after the canvas and the box have their sizes, since the scroll bar's maximum follows
    // from both.
    restoreScroll();
    _canvas->update();
}

} // namespace orvel
