/*
 * Builds the rail's column of tiles and keeps their labels, selection and badges current. A tap
 * starts a task on the workspace controller; the controller's changed signal then leads back to
 * rebuild, which relabels the tiles, finds one width for them all, marks the selection and ends in
 * the badge updates. Job, notification and language changes are followed from the first show on,
 * since the services are reached through the window. An inbox tile is added when one was
 * registered before the rail was constructed.
 */
#include "ui/desktop/desktop_rail.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/jobs/job_manager.h"
#include "services/signing/notifications_service.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/chrome_button.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/chrome_font.h"
#include "ui/kit/desktop_icon.h"
#include "ui/kit/wrapped_lines.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/workspace_controller.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

constexpr double iconSide = 20;
constexpr double labelSize = 11;
constexpr double labelInset = 2;
constexpr double labelTop = 34;
constexpr double labelBottom = 6;

// One registration for the whole program, created on first use; until setRailInbox fills it, the
// rail's test of its open function fails and no inbox tile is made.
RailInbox& railInbox()
{
    static RailInbox inbox;
    return inbox;
}

DesktopIcon iconOf(WorkspaceDestination destination)
{
    switch (destination) {
    case WorkspaceDestination::home: return DesktopIcon::home;
    case WorkspaceDestination::files: return DesktopIcon::folder;
    case WorkspaceDestination::tools: return DesktopIcon::grid;
    case WorkspaceDestination::tasks: return DesktopIcon::checklist;
    case WorkspaceDestination::signatures: return DesktopIcon::shieldCheck;
    case WorkspaceDestination::settings: return DesktopIcon::sliders;
    }
    return DesktopIcon::home;
}

// One tile of the rail: icon over a label of one or two lines; a
// destination's, or the inbox's (no destination).
class RailItem : public ChromeButton {
public:
    RailItem(std::optional<WorkspaceDestination> destination, DesktopIcon icon, std::function<void()> tap,
             QWidget* parent = nullptr)
        : ChromeButton(parent), _destination(destination), _icon(icon)
    {
        setObjectName(QStringLiteral("desktop-rail-item"));
        setCheckable(true);
        setMouseTracking(true);
        setFixedSize(DesktopRail::itemWidth, DesktopRail::itemHeight);
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] { tap(); });
    }
    std::optional<WorkspaceDestination> destination() const { return _destination; }
    void setBadge(int count) { _badge = count; update(); }
    // A dot where the badge goes, shown while there is no count.
    void setDot(bool shown) { _dot = shown; update(); }

    // Breaks the label for a tile width fits wide and takes the height its lines need.
    void setLabel(const QString& label, int fits)
    {
        // The text goes in first because labelHeight measures with text(), and the lines must be
        // stored before the height is worked out from them.
        setText(label);
        // Broken in the bold face, the wider one, so selecting keeps the lines.
        const QFont bold = chromeFont(labelSize, true, label);
        _lines = kit::wrappedLines(label, bold, fits - 2 * labelInset);
        // Two lines of 15 units need 34 + 30 + 6 = 70; a smaller sum than itemHeight leaves the
        // tile at itemHeight.
        setFixedSize(fits, std::max(DesktopRail::itemHeight, int(std::ceil(labelTop + labelHeight() + labelBottom))));
        update();
    }
    const QStringList& lines() const { return _lines; }
    QRectF labelBox() const { return {labelInset, labelTop, width() - 2.0 * labelInset, labelHeight()}; }
    QFont labelFont() const { return chromeFont(labelSize, isChecked(), text()); }
    // The hover wash is shown: the pointer moved over the tile. A tile that
    // comes under a pointer that stays still (the rail shown again as a
    // full-window screen closes under it) keeps its plain look, else it
    // reads as the selection.
    bool hoverShown() const { return underMouse() && _pointed; }

protected:
    // Qt answers a tile shown under the pointer with an enter and a move to
    // the same place; only a move elsewhere is the user's.
    void enterEvent(QEnterEvent* event) override
    {
        _pointed = false;
        _enteredAt = event->globalPosition();
        ChromeButton::enterEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // One repaint is enough for a visit: once the pointer has really moved, further moves find
        // _pointed set and change nothing in the look.
        if (!_pointed && event->globalPosition() != _enteredAt) {
            _pointed = true;
            update();
        }
        ChromeButton::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        _pointed = false;
        ChromeButton::leaveEvent(event);
    }
    void hideEvent(QHideEvent* event) override
    {
        // The tile can vanish under the pointer, so the flag is cleared here too and the next show
        // starts without the wash.
        _pointed = false;
        ChromeButton::hideEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, width(), height());
        if (isChecked() || hoverShown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isChecked() ? desk.accentWash() : desk.hover);
            p.drawRoundedRect(tile, 8, 8);
        }
        const QRectF icon((width() - iconSide) / 2, 8, iconSide, iconSide);
        paintDesktopIcon(p, _icon, icon, isChecked() ? desk.accent : desk.muted);
        // The count wins over the dot, so a tile with both set draws the number alone.
        if (_badge > 0) {
            const QString digits = QString::number(_badge);
            QFont font = chromeFont(9.5, true, digits);
            // The pill grows with its digits but is never narrower than its height of 15: an
            // advance of 6 gives 15, one of 14 gives 22. It is centred on the icon's upper
            // trailing corner, which is the left one in a right-to-left layout.
            const double w = std::max(15.0, QFontMetricsF(font).horizontalAdvance(digits) + 8);
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            const double x = rtl ? icon.left() - w / 2 : icon.right() - w / 2;
            const QRectF pill(x, icon.top() - 5, w, 15);
            p.setPen(Qt::NoPen);
            p.setBrush(desk.accent);
            p.drawRoundedRect(pill, 7.5, 7.5);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, digits);
        } else if (_dot) {
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            const QPointF centre(rtl ? icon.left() : icon.right(), icon.top());
            // The ring in the rail's background colour sets the dot apart from the icon's strokes
            // beneath it.
            p.setPen(QPen(desk.chrome, 1.5));
            p.setBrush(desk.accent);
            p.drawEllipse(centre, 3.5, 3.5);
        }
        p.setFont(labelFont());
        p.setPen(isChecked() ? desk.text : desk.muted);
        const QRectF box = labelBox();
        // The box is shared out evenly among the lines; the lower bound of 1 avoids a division by
        // zero before a label is set.
        const double line = box.height() / std::max<qsizetype>(1, _lines.size());
        for (int i = 0; i < _lines.size(); ++i) {
            p.drawText(QRectF(box.left(), box.top() + i * line, box.width(), line), Qt::AlignCenter, _lines[i]);
        }
    }

private:
    double labelHeight() const
    {
        // Measured in bold even when the tile isn't checked, like the line breaks, so the label
        // keeps its height when the selection moves.
        const double line = QFontMetricsF(chromeFont(labelSize, true, text())).height();
        return std::max(14.0, line * std::max<qsizetype>(1, _lines.size()));
    }

    std::optional<WorkspaceDestination> _destination;
    DesktopIcon _icon;
    QStringList _lines;
    int _badge = 0;
    bool _dot = false;
    bool _pointed = false;
    QPointF _enteredAt;
};

// The narrowest tile, at least itemWidth, on which each label keeps its words
// whole, each line fits and no label needs more than two lines.
int tileWidthFor(const QStringList& labels)
{
    // The width for text alone, without the insets, which are added back at the end. It starts at
    // the narrowest tile and grows to the longest word: if that word measures 80.3 in bold and the
    // start is less, the line becomes 81 and, with no further widening, the tile 85.
    double line = DesktopRail::itemWidth - 2 * labelInset;
    for (const QString& label : labels) {
        const QFontMetricsF metrics(chromeFont(labelSize, true, label));
        for (const QString& word : label.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            line = std::max(line, std::ceil(metrics.horizontalAdvance(word)));
        }
    }
    const auto fits = [&line](const QString& label) {
        const QFont bold = chromeFont(labelSize, true, label);
        const QStringList lines = kit::wrappedLines(label, bold, line);
        // Joining the lines with spaces must give the label back. A word broken in the middle,
        // such as "Settings" into "Sett" and "ings", joins to "Sett ings" and fails, so the line
        // is widened further.
        if (lines.size() > 2 || lines.join(QLatin1Char(' ')) != label.simplified()) {
            return false;
        }
        const QFontMetricsF metrics(bold);
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return metrics.horizontalAdvance(l) <= line; });
    };
    for (const QString& label : labels) {
        // The width is shared by all labels and only grows. Three words that would take three
        // lines push it up a unit at a time until two of them fit on one line.
        while (!fits(label)) {
            line += 1;
        }
    }
    return int(std::ceil(line + 2 * labelInset));
}

// The inbox on home's navigator, as a destination opens: whatever lies above
// home's root leaves first (a screen that stays ends the move).
QCoro::Task<void> openInbox(QPointer<WorkspaceController> workspace, RailInbox inbox)
{
    // The tap may come after the controller is gone, and while the computer is handed over the
    // inbox doesn't open.
    if (!workspace || !inbox.open || workspace->handedOver()) {
        co_return;
    }
    const Route* top = workspace->top();
    // The same test as in rebuild: home's navigator is the current one and the route on top bears
    // the inbox's name. Without it a second tap would close the inbox and open it again.
    const bool shown = workspace->navigator() == workspace->homeNavigator() && top && top->name() == inbox.routeName;
    if (shown) {
        co_return;
    }
    QCoro::Task<void> leaving = workspace->open(WorkspaceDestination::home);
    co_await std::move(leaving);
    // The controller or its navigator may have gone during the wait, so both are tested again. A
    // navigator that can still pop has a screen above its root, and the inbox must not be stacked
    // on that.
    const bool left = workspace && workspace->homeNavigator() && !workspace->homeNavigator()->canPop();
    if (!left) {
        co_return;
    }
    QCoro::Task<void> opening = inbox.open(QPointer<QWidget>(workspace->homeNavigator()));
    co_await std::move(opening);
}

} // namespace

void setRailInbox(RailInbox inbox)
{
    // A rail reads the registration once, in its constructor, and keeps its own copy, so a later
    // call neither adds a tile to an existing rail nor changes the one it has.
    railInbox() = std::move(inbox);
}

DesktopRail::DesktopRail(WorkspaceController* controller, QWidget* parent) : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("DesktopRail"));
    setFixedWidth(railWidth);
    auto* column = kit::column(this, {6, 8, 6, 8}, 4);
    // The tiles' tap functions hold this guarded pointer rather than the raw one, so a tap after
    // the controller's destruction does nothing.
    QPointer<WorkspaceController> workspace = controller;
    const QList<WorkspaceDestination> order = {WorkspaceDestination::home,  WorkspaceDestination::files,
                                               WorkspaceDestination::tools, WorkspaceDestination::tasks,
                                               WorkspaceDestination::signatures, WorkspaceDestination::settings};
    for (WorkspaceDestination destination : order) {
        if (destination == WorkspaceDestination::settings) {
            // The stretch takes up the spare height, which puts settings at the bottom of the rail
            // and the other tiles at the top.
            column->addStretch(1);
        }
        auto* item = new RailItem(destination, iconOf(destination), [workspace, destination] {
            if (workspace) {
                unawaited(workspace->open(destination), QStringLiteral("rail"));
            }
        });
        column->addWidget(item, 0, Qt::AlignHCenter);
        _items.append(item);
        // The inbox tile follows signatures both in the layout and in _items. It has no
        // destination, and that is how inboxItem and rebuild tell it from the rest.
        if (destination == WorkspaceDestination::signatures && railInbox().open) {
            const RailInbox inbox = railInbox();
            auto* inboxTile = new RailItem(std::nullopt, DesktopIcon::mail, [workspace, inbox] {
                unawaited(openInbox(workspace, inbox), QStringLiteral("rail"));
            });
            inboxTile->setObjectName(QStringLiteral("desktop-rail-inbox"));
            _inboxRoute = inbox.routeName;
            column->addWidget(inboxTile, 0, Qt::AlignHCenter);
            _items.append(inboxTile);
        }
    }
    if (controller) {
        connect(controller, &WorkspaceController::changed, this, &DesktopRail::rebuild);
    }
    // This first pass sets labels and selection; the badges stay at zero, as no service is asked
    // before the rail has been shown.
    rebuild();
}

QStringList DesktopRail::labelLines(WorkspaceDestination destination) const
{
    // The cast holds because the constructor puts nothing but RailItem objects into _items. The
    // same rule carries the casts in the other methods, so a button of another type must not be
    // added.
    const auto* shown = static_cast<const RailItem*>(item(destination));
    return shown ? shown->lines() : QStringList();
}

QRectF DesktopRail::labelBox(WorkspaceDestination destination) const
{
    const auto* shown = static_cast<const RailItem*>(item(destination));
    return shown ? shown->labelBox() : QRectF();
}

QFont DesktopRail::labelFont(WorkspaceDestination destination) const
{
    const auto* shown = static_cast<const RailItem*>(item(destination));
    return shown ? shown->labelFont() : QFont();
}

QAbstractButton* DesktopRail::inboxItem() const
{
    for (QAbstractButton* item : _items) {
        // Comes out null when no inbox was registered, which updateSigningBadge has to allow for.
        if (!static_cast<RailItem*>(item)->destination()) {
            return item;
        }
    }
    return nullptr;
}

QAbstractButton* DesktopRail::item(WorkspaceDestination destination) const
{
    for (QAbstractButton* item : _items) {
        if (static_cast<RailItem*>(item)->destination() == destination) {
            return item;
        }
    }
    return nullptr;
}

void DesktopRail::rebuild()
{
    const auto catalogue = catalogueOf(this);
    const std::optional<WorkspaceDestination> shown = _controller ? _controller->destination() : std::nullopt;
    QStringList labels;
    // Labels are gathered in the order of _items, since the loop below pairs the two lists by
    // index. All are needed before any tile is set, because the width depends on the whole set.
    for (QAbstractButton* button : std::as_const(_items)) {
        const std::optional<WorkspaceDestination> destination = static_cast<RailItem*>(button)->destination();
        labels.append(destination ? destinationLabel(*destination, *catalogue) : catalogue->desktopMenuInbox());
    }
    // The inbox is its page on top of home's navigator.
    const Route* top = _controller ? _controller->top() : nullptr;
    const bool inboxShown = _controller && !_inboxRoute.isEmpty()
        && _controller->navigator() == _controller->homeNavigator() && top && top->name() == _inboxRoute;
    // The rail widens for a language whose longest word needs it.
    const int tile = tileWidthFor(labels);
    // The rail keeps the same space beside its tiles: a tile 10 wider than itemWidth makes the
    // rail 10 wider than railWidth.
    setFixedWidth(tile + railWidth - itemWidth);
    for (int i = 0; i < _items.size(); ++i) {
        auto* item = static_cast<RailItem*>(_items[i]);
        item->setLabel(labels[i], tile);
        item->setAccessibleName(labels[i]);
        // A destination tile is checked when it matches the controller's destination; if the
        // controller reports none, no destination tile is checked.
        item->setChecked(item->destination() ? shown == item->destination() : inboxShown);
    }
    // Has to come after the loop, which has just given the tasks and inbox tiles their plain
    // accessible names; the updates put the counted ones back.
    updateBadge();
}

void DesktopRail::updateBadge()
{
    // Before the first show the scope isn't asked at all and the count is zero.
    JobManager* jobs = _servicesConnected ? AppScope::of(this).jobs() : nullptr;
    _badge = jobs ? jobs->activeCount() : 0;
    auto* tasks = static_cast<RailItem*>(item(WorkspaceDestination::tasks));
    tasks->setBadge(_badge);
    const auto catalogue = catalogueOf(this);
    // A screen reader gets the number through the name, as the pill is just painted: three active
    // jobs give a badge of 3 and a name made with 3, none gives the plain title.
    tasks->setAccessibleName(_badge > 0 ? catalogue->tasksSemantics(_badge) : catalogue->tasksTitle());
    updateSigningBadge();
}

void DesktopRail::updateSigningBadge()
{
    // The Inbox item carries the requests waiting for the user's signature,
    // and a dot for unread notifications while none waits.
    auto* inbox = static_cast<RailItem*>(inboxItem());
    // The scope is asked only when the rail has been shown and has an inbox tile; the service
    // itself may also be null, and then both the count and the dot are cleared.
    NotificationsService* notifications = _servicesConnected && inbox ? AppScope::of(this).notifications() : nullptr;
    _signingBadge = notifications ? notifications->awaitingSignatureCount() : 0;
    // With 2 requests waiting and 5 unread, the tile shows 2 and no dot; with none waiting and 5
    // unread, it shows the dot.
    _unreadDot = notifications && _signingBadge == 0 && notifications->unreadCount() > 0;
    if (!inbox) {
        return;
    }
    inbox->setBadge(_signingBadge);
    inbox->setDot(_unreadDot);
    const auto catalogue = catalogueOf(this);
    inbox->setAccessibleName(_signingBadge > 0 ? catalogue->desktopRailInboxSemantics(_signingBadge)
                                               : catalogue->desktopMenuInbox());
}

void DesktopRail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame hides and shows the rail as routes change, so this runs many times. Connecting
    // again would make one signal run its slot several times over.
    if (_servicesConnected) {
        return;
    }
    // Services are reached through the window's scope, so only once shown.
    _servicesConnected = true;
    AppServices& services = AppScope::of(this);
    connect(services.jobs(), &JobManager::changed, this, &DesktopRail::updateBadge);
    if (services.notifications()) {
        connect(services.notifications(), &NotificationsService::changed, this, &DesktopRail::updateSigningBadge);
    }
    // A new language changes the words and their widths, so it needs the full rebuild and not just
    // new text.
    connect(services.locale(), &LocaleController::changed, this, &DesktopRail::rebuild);
    // The flag is set by now, so this pass reads the real counts, which the one in the constructor
    // could not.
    rebuild();
}

void DesktopRail::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.fillRect(rect(), desk.chrome);
    // The line along the edge that meets the page.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
    p.fillRect(QRect(x, 0, 1, height()), desk.border);
}

} // namespace orvel
