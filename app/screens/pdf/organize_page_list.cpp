/*
 * Draws the page rows and turns mouse and keyboard input into calls on _actions. It never edits
 * its pages itself: a change shows once setPages() brings the new rows. A left press is remembered
 * in _press and _pressRow and ends as a click on release or as a drag held in _drag, which the
 * handle, enough movement or the long-press timer starts. Painting and hit tests share the same
 * rectangle helpers, so what is drawn is what reacts. _active is the row the keyboard acts on and
 * screen readers hear.
 */
#include "screens/pdf/organize_page_list.h"

#include "l10n/app_localizations.h"
#include "screens/pdf/page_icons.h"
#include "screens/pdf/page_thumbs.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>

#include <cmath>

namespace orvel {

namespace {

// The 56 x 76 thumbnail leaves 4 pixels free on each side of its 64 x 84 box.
constexpr int boxWidth = 64;
constexpr int boxHeight = 84;
constexpr int thumbWidth = 56;
constexpr int thumbHeight = 76;
constexpr int buttonSize = 40;

} // namespace

OrganizePageList::OrganizePageList(OrganizePageListActions actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive without a button held, or the hover row and the cursor shape would not
    // follow the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    _longPress.setSingleShot(true);
    _longPress.setInterval(longPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (_press && !_drag) {
            startDrag();
        }
    });
    // Drives the placeholder's pulse. paintEvent() starts and stops this timer, while _clock gives
    // the phase, so all placeholders pulse in step.
    _pulse.setInterval(60);
    connect(&_pulse, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    _clock.start();
}

void OrganizePageList::setPages(QList<OrganizePage> pages, PageThumbs* thumbs)
{
    // The old source is disconnected before the new one is stored, so its late loads no longer
    // repaint this list.
    if (_thumbs != thumbs) {
        if (_thumbs) {
            disconnect(_thumbs, nullptr, this, nullptr);
        }
        _thumbs = thumbs;
        if (thumbs) {
            connect(thumbs, &PageThumbs::loaded, this, [this](int) { update(); });
        }
    }
    const bool resized = pages.size() != _pages.size();
    _pages = std::move(pages);
    // The active row and the drag are held by index, so a shorter list could leave them past the
    // end. With 3 rows left, active row 5 becomes 2; an empty list gives -1, meaning no active
    // row.
    if (_active >= int(_pages.size())) {
        _active = int(_pages.size()) - 1;
    }
    if (_drag && _drag->row >= int(_pages.size())) {
        _drag.reset();
    }
    // The height depends only on the number of rows, so a turn or a selection costs no new layout.
    // The minimum height keeps a layout from squeezing the rows.
    if (resized) {
        updateGeometry();
        setMinimumHeight(sizeHint().height());
    }
    announce();
    update();
}

void OrganizePageList::setActiveRow(int row)
{
    if (_pages.isEmpty()) {
        _active = -1;
        return;
    }
    // Clamping lets the key handler pass a row before the first or after the last without checking
    // it.
    _active = std::clamp(row, 0, int(_pages.size()) - 1);
    reveal(_active);
    announce();
    update();
}

void OrganizePageList::announce()
{
    // Screen readers hear the active row as it is shown.
    const bool shown = _active >= 0 && _active < int(_pages.size());
    setAccessibleName(shown ? firstLine(_active) : QString());
    setAccessibleDescription(shown ? secondLine(_active) : QString());
}

QSize OrganizePageList::sizeHint() const
{
    // rowHeight includes the gap below a row. The last row needs none, so it is taken off once,
    // and an empty list is 0 high.
    return {360, std::max(0, int(_pages.size()) * rowHeight - (_pages.isEmpty() ? 0 : rowGap))};
}

QSize OrganizePageList::minimumSizeHint() const
{
    return {300, sizeHint().height()};
}

QRect OrganizePageList::mirrored(QRect r) const
{
    // Callers compute left-to-right positions only; in a right-to-left layout they are flipped
    // here. In a list 360 wide, a handle at x 4 with width 28 moves to x 328.
    return QStyle::visualRect(layoutDirection(), rect(), r);
}

QRect OrganizePageList::rowRect(int row) const
{
    return {0, row * rowHeight, width(), rowHeight - rowGap};
}

QRect OrganizePageList::handleRect(int row) const
{
    const QRect r = rowRect(row);
    return mirrored(QRect(r.x() + 4, r.y(), 28, r.height()));
}

QRect OrganizePageList::rotateRect(int row) const
{
    const QRect r = rowRect(row);
    // With 40-pixel buttons this one starts 92 pixels before the row's right edge and the menu
    // button 48, which leaves 4 pixels between them.
    return mirrored(QRect(r.right() - 2 * buttonSize - 12, r.center().y() - buttonSize / 2, buttonSize, buttonSize));
}

QRect OrganizePageList::menuRect(int row) const
{
    const QRect r = rowRect(row);
    return mirrored(QRect(r.right() - buttonSize - 8, r.center().y() - buttonSize / 2, buttonSize, buttonSize));
}

int OrganizePageList::rowAt(QPoint point) const
{
    // A negative y has to be refused before the division, which rounds toward zero and would turn
    // -1 into row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= width()) {
        return -1;
    }
    const int row = point.y() / rowHeight;
    // A point in the gap below a row belongs to no row.
    if (row >= int(_pages.size()) || point.y() - row * rowHeight >= rowHeight - rowGap) {
        return -1;
    }
    return row;
}

// The first line counts the row's present place, the second names the page it came from: page
// index 4 moved to the top reads 1 here and 5 there.
QString OrganizePageList::firstLine(int row) const
{
    return l10nOf(this).pdfRotatePageLabel(row + 1);
}

QString OrganizePageList::secondLine(int row) const
{
    const OrganizePage& page = _pages.at(row);
    const AppLocalizations& l10n = l10nOf(this);
    return page.rotation == 0 ? l10n.pdfOrganizeFromPage(page.source + 1)
                              : l10n.pdfOrganizeFromPageRotated(page.source + 1, page.rotation);
}

QMenu* OrganizePageList::rowMenu(int row)
{
    const AppLocalizations& l10n = l10nOf(this);
    auto* menu = new QMenu(this);
    const quint64 key = _pages.at(row).key;
    // The row is found again by its key: the list may have changed while the menu was open.
    auto indexOf = [this, key] {
        for (int i = 0; i < int(_pages.size()); ++i) {
            if (_pages[i].key == key) {
                return i;
            }
        }
        return -1;
    };
    menu->addAction(kit::asWritten(l10n.uiActionDuplicate()), this, [this, indexOf] {
        // A row that has gone in the meantime gives -1, and the action then does nothing.
        const int at = indexOf();
        if (at >= 0 && _actions.duplicate) {
            _actions.duplicate(at);
        }
    });
    // The only row left gets no delete entry; the Delete key keeps to the same limit.
    if (_pages.size() > 1) {
        menu->addAction(kit::asWritten(l10n.pdfOrganizeDelete()), this, [this, indexOf] {
            const int at = indexOf();
            if (at >= 0 && _actions.remove) {
                _actions.remove(at);
            }
        });
    }
    return menu;
}

void OrganizePageList::showMenu(int row)
{
    QMenu* menu = rowMenu(row);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button = menuRect(row);
    // popup() takes the menu's top left corner. Left to right, the menu is moved left by its own
    // width so that its right edge meets the button's; right to left, the left edges meet.
    menu->popup(
        mapToGlobal(layoutDirection() == Qt::RightToLeft ? button.bottomLeft()
                                                         : button.bottomRight() - QPoint(menu->sizeHint().width(), 0)));
}

void OrganizePageList::reveal(int row)
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            if (QWidget* content = scroll->widget()) {
                // The list may sit below other widgets in the scrolled content, so the row is
                // mapped into that content first. The vertical margin of half a row plus the gap
                // brings the whole row into view, not just its centre.
                const QPoint at = mapTo(content, rowRect(row).center());
                scroll->ensureVisible(at.x(), at.y(), 0, rowHeight / 2 + rowGap);
            }
            return;
        }
    }
}

int OrganizePageList::dragTarget() const
{
    if (!_drag) {
        return -1;
    }
    // Rounding makes the row change places about halfway over its neighbour: row 2 dragged down by
    // 1.6 row heights gives 2 + 2 = 4, held to the last row if the list is shorter.
    return std::clamp(_drag->row + int(std::lround(_drag->dy / double(rowHeight))), 0, int(_pages.size()) - 1);
}

void OrganizePageList::startDrag()
{
    _longPress.stop();
    // A single row has nowhere to go. _press is left set in that case, so the release still counts
    // as a click.
    if (!_press || _pressRow < 0 || _pages.size() < 2) {
        return;
    }
    _drag = Drag{_pressRow, _press->y(), 0};
    setCursor(Qt::ClosedHandCursor);
    update();
}

void OrganizePageList::finishDrag()
{
    const int from = _drag->row;
    // Has to be read before the reset, since dragTarget() answers -1 without a drag.
    const int to = dragTarget();
    _drag.reset();
    unsetCursor();
    update();
    if (to != from && to >= 0 && _actions.move) {
        // Set before the callback, so that a setPages() made from within it already announces the
        // moved row.
        _active = to;
        _actions.move(from, to);
    }
}

void OrganizePageList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    _press.reset();
    _pressRow = row;
    if (row < 0) {
        return;
    }
    _active = row;
    announce();
    // On a button only _pressRow is set. With _press empty, neither movement nor the timer can
    // start a drag, and the release decides about the click.
    if (rotateRect(row).contains(at) || menuRect(row).contains(at)) {
        update();
        return;
    }
    _press = at;
    if (handleRect(row).contains(at)) {
        // The handle starts a reorder at once.
        startDrag();
    } else {
        _longPress.start();
    }
    update();
}

void OrganizePageList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (_drag) {
        _drag->dy = at.y() - _drag->pressY;
        reveal(std::clamp(rowAt(QPoint(width() / 2, std::clamp(at.y(), 0, height() - 1))), 0, int(_pages.size()) - 1));
        update();
        return;
    }
    // Smaller movements count as an unsteady click and leave the long-press timer running.
    if (_press && (at - *_press).manhattanLength() >= QApplication::startDragDistance()) {
        startDrag();
        // startDrag() may have refused, as it does for a single row, so the drag is checked before
        // use.
        if (_drag) {
            _drag->dy = at.y() - _drag->pressY;
        }
        update();
        return;
    }
    const int hover = rowAt(at);
    if (hover != _hover) {
        _hover = hover;
        update();
    }
    const bool onButton = hover >= 0 && (rotateRect(hover).contains(at) || menuRect(hover).contains(at));
    const bool onHandle = hover >= 0 && handleRect(hover).contains(at);
    setCursor(onButton ? Qt::PointingHandCursor : onHandle ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void OrganizePageList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _longPress.stop();
    const QPoint at = event->position().toPoint();
    // A drag takes the release whole: a long press let go without moving ends with the same row as
    // target and neither moves nor toggles it.
    if (_drag) {
        _drag->dy = at.y() - _drag->pressY;
        _press.reset();
        finishDrag();
        return;
    }
    const int row = rowAt(at);
    // A click needs press and release on the same row.
    const bool pressed = row >= 0 && row == _pressRow;
    // Tells a press on the row's body from one on a button, so a press that began on a button and
    // slid off it doesn't toggle the row.
    const bool onRow = _press.has_value();
    _press.reset();
    _pressRow = -1;
    if (!pressed) {
        return;
    }
    if (rotateRect(row).contains(at)) {
        if (_actions.rotate) {
            _actions.rotate(row);
        }
    } else if (menuRect(row).contains(at)) {
        showMenu(row);
    } else if (onRow && _actions.toggle) {
        _actions.toggle(row);
    }
}

void OrganizePageList::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _hover = -1;
    update();
}

void OrganizePageList::keyPressEvent(QKeyEvent* event)
{
    const int n = int(_pages.size());
    if (n == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrow keys can carry the keypad flag, on macOS for instance, which would make the exact
    // comparisons below fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool moving = mods == Qt::ControlModifier || mods == Qt::AltModifier;
    const int current = _active < 0 ? 0 : _active;
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && moving) {
        // A move past either end changes nothing, but the key is still consumed.
        const int to = current + (key == Qt::Key_Up ? -1 : 1);
        if (_active >= 0 && to >= 0 && to < n && _actions.move) {
            _active = to;
            _actions.move(current, to);
            reveal(to);
        }
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        if (_actions.selectAll) {
            _actions.selectAll();
        }
        return;
    }
    switch (key) {
    case Qt::Key_Up:
        setActiveRow(_active < 0 ? 0 : current - 1);
        return;
    case Qt::Key_Down:
        setActiveRow(_active < 0 ? 0 : current + 1);
        return;
    case Qt::Key_Home:
        setActiveRow(0);
        return;
    case Qt::Key_End:
        setActiveRow(n - 1);
        return;
    case Qt::Key_PageUp:
        // Jumps by as many whole rows as fit the parent's height, and by at least one, so the key
        // still works in a very low parent.
        setActiveRow(current - std::max(1, parentWidget() ? parentWidget()->height() / rowHeight : 1));
        return;
    case Qt::Key_PageDown:
        setActiveRow(current + std::max(1, parentWidget() ? parentWidget()->height() / rowHeight : 1));
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_active >= 0 && _actions.toggle) {
            _actions.toggle(_active);
        }
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        // A selection takes precedence over the active row. Without one, the active row is removed
        // unless it is the last one left.
        bool anySelected = false;
        for (const OrganizePage& page : std::as_const(_pages)) {
            anySelected = anySelected || page.selected;
        }
        if (anySelected) {
            if (_actions.deleteSelected) {
                _actions.deleteSelected();
            }
        } else if (_active >= 0 && n > 1 && _actions.remove) {
            _actions.remove(_active);
        }
        return;
    }
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void OrganizePageList::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(_pages.size());
    // One extra row at each end is painted because a row making room during a drag is drawn a full
    // rowHeight away from its own place.
    const int first = std::max(0, event->rect().top() / rowHeight - 1);
    const int last = std::min(n - 1, event->rect().bottom() / rowHeight + 1);
    const int target = dragTarget();
    bool waiting = false;
    for (int i = first; i <= last; ++i) {
        // The dragged row is painted after the loop so that it lies over the others.
        if (_drag && i == _drag->row) {
            continue;
        }
        // The rows the dragged one passes make room for it.
        int shift = 0;
        // Dragging row 1 to 3 moves rows 2 and 3 up by one place; dragging row 3 to 1 moves rows 1
        // and 2 down.
        if (_drag && _drag->row < target && i > _drag->row && i <= target) {
            shift = -rowHeight;
        } else if (_drag && target < _drag->row && i >= target && i < _drag->row) {
            shift = rowHeight;
        }
        paintRow(p, i, shift);
        // Asked after paintRow(), which calls load() for the thumbnail, so the state takes that
        // call into account.
        waiting = waiting || (_thumbs && _thumbs->state(_pages[i].source) == PageThumbs::State::pending);
    }
    if (_drag) {
        // Only the drawing is held inside the list: row 2 of 5 can go at most two places up or
        // down, however far the pointer goes.
        const int dy = std::clamp(_drag->dy, -_drag->row * rowHeight, (n - 1 - _drag->row) * rowHeight);
        paintRow(p, _drag->row, dy);
    }
    // The timer stops once no row counted in the loop is pending, so a finished list isn't
    // repainted every 60 ms.
    if (waiting && !_pulse.isActive()) {
        _pulse.start();
    } else if (!waiting && _pulse.isActive()) {
        _pulse.stop();
    }
}

void OrganizePageList::paintRow(QPainter& p, int row, int dy)
{
    const OrganizePage& page = _pages.at(row);
    const kit::Roles roles = kit::roles(this);
    const ColorScheme& scheme = ThemeScope::of(this).scheme;
    const QRect r = rowRect(row).translated(0, dy);
    const bool lifted = _drag && _drag->row == row;
    const QColor fill = page.selected ? scheme.primaryContainer : roles.surface;
    const QColor border = row == _active && hasFocus() ? scheme.primary : roles.rule;
    kit::paintBox(p, QRectF(r), kit::radius(this, 12), fill, border, kit::borderWidth(this, lifted ? 2 : 1),
        lifted ? kit::shadow(this) : QList<BoxShadow>{});
    const QColor ink = page.selected ? scheme.onPrimaryContainer : roles.body;
    const QColor quiet = page.selected ? scheme.onPrimaryContainer : roles.quiet;

    const QRect handle = handleRect(row).translated(0, dy);
    paintKitIcon(p, KitIcon::dragHandle, QRectF(handle.center() - QPoint(10, 10), QSizeF(20, 20)), quiet);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The handle ends 32 pixels in, so the box starts 4 pixels after it.
    const QRect box = mirrored(QRect(r.x() + 36, r.y() + (r.height() - boxHeight) / 2, boxWidth, boxHeight));
    paintThumb(p, box, page);

    const int textStart = r.x() + 36 + boxWidth + 14;
    const QRect rotate = rotateRect(row).translated(0, dy);
    const QRect menu = menuRect(row).translated(0, dy);
    const int checkRoom = page.selected ? 32 : 0;
    // The text ends 100 pixels before the right edge, 8 short of the rotate button. A selected row
    // gives up 32 more for the 24-pixel check mark and the space around it.
    const int textEnd = r.right() - 2 * buttonSize - 20 - checkRoom;
    // In a very narrow list the end can fall before the start; the width then stays at 0 instead
    // of turning negative.
    const QRect text = mirrored(QRect(textStart, r.y(), std::max(0, textEnd - textStart), r.height()));
    const TextStyle titleStyle = [&] {
        TextStyle s = kit::titleStyle(this);
        s.color = ink;
        return s;
    }();
    const TextStyle smallStyle = [&] {
        TextStyle s = kit::smallStyle(this);
        s.color = quiet;
        return s;
    }();
    const double h1 = kit::textHeight(titleStyle);
    const double h2 = kit::textHeight(smallStyle);
    // Both lines and the 4 pixels between them are centred in the row as one block.
    const double top = text.center().y() - (h1 + 4 + h2) / 2;
    const Qt::Alignment lead = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    kit::drawText(p, QRectF(text.x(), top, text.width(), h1), firstLine(row), titleStyle, lead);
    kit::drawText(p, QRectF(text.x(), top + h1 + 4, text.width(), h2), secondLine(row), smallStyle, lead);

    if (page.selected) {
        const QRect check = mirrored(QRect(textEnd + 4, r.center().y() - 12, 24, 24));
        paintPageIcon(p, PageIcon::check, QRectF(check), scheme.primary);
    }
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    for (const auto& [button, icon] : {std::pair{rotate, PageIcon::turnRight}, std::pair{menu, PageIcon::more}}) {
        const bool hovered = !_drag && button.contains(mouse) && underMouse();
        kit::paintBox(p, QRectF(button), buttonSize / 2.0, hovered ? roles.canvas : roles.surface, roles.rule,
            kit::borderWidth(this, 1));
        paintPageIcon(p, icon, QRectF(button.center() - QPoint(10, 10), QSizeF(20, 20)), roles.body);
    }
}

void OrganizePageList::paintThumb(QPainter& p, const QRect& box, const OrganizePage& page)
{
    const kit::Roles roles = kit::roles(this);
    kit::paintBox(p, QRectF(box), 6, roles.canvas, roles.rule, kit::borderWidth(this, 1));
    // Loading is asked for while painting, so pages far outside the painted area aren't requested.
    // Without a source the page counts as failed and gets the broken-image icon, as does a
    // finished page whose picture is null.
    const PageThumbs::State state = _thumbs ? _thumbs->load(page.source) : PageThumbs::State::failed;
    const QPointF centre = QRectF(box).center();
    if (state == PageThumbs::State::done) {
        const QImage image = _thumbs->picture(page.source);
        if (!image.isNull()) {
            // Fitted so that the turned picture stays inside its 56 x 76 box.
            const bool sideways = page.rotation % 180 != 0;
            // The room is swapped for a quarter turn because fitting happens before turning: a 600
            // x 800 picture fits 76 x 56 as 42 x 56, and turned it covers 56 x 42.
            const QSizeF room = sideways ? QSizeF(thumbHeight, thumbWidth) : QSizeF(thumbWidth, thumbHeight);
            const QSizeF fitted = QSizeF(image.size()).scaled(room, Qt::KeepAspectRatio);
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The origin goes to the box's centre before the turn and the picture is drawn around
            // it, so it turns in place; positive angles run clockwise here.
            p.translate(centre);
            p.rotate(page.rotation);
            p.drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), image);
            p.restore();
            return;
        }
    }
    if (state == PageThumbs::State::pending || state == PageThumbs::State::absent) {
        // Between 0.45 and 1 over 900 ms, like the kit's pulse.
        const double phase = std::fmod(_clock.elapsed() / 900.0, 2.0);
        const double opacity = 0.45 + 0.55 * (phase < 1 ? phase : 2 - phase);
        QColor shade = roles.placeholder;
        shade.setAlphaF(float(shade.alphaF() * opacity));
        p.fillRect(
            QRectF(centre.x() - thumbWidth / 2.0, centre.y() - thumbHeight / 2.0, thumbWidth, thumbHeight), shade);
        return;
    }
    paintPageIcon(p, PageIcon::brokenImage, QRectF(centre - QPointF(12, 12), QSizeF(24, 24)), roles.quiet);
}

} // namespace orvel
