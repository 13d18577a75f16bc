#pragma once
// The rail down the leading side of the desktop frame, 68 wide, or wider
// where a language's longest word needs it: Home, Files, All tools, Tasks,
// Vault and, once its page is registered, Inbox from the top and Settings at
// the bottom, each opening its workspace destination (the Inbox its page on
// home's navigator, as a destination opens). A label takes two lines where
// one is too narrow. An item is selected exactly while its destination (its
// page) is on screen. The Tasks item carries the number of queued and running
// jobs while there are any, the Inbox item the signing requests that wait for
// the user, or a dot for unread notifications. Main thread only.
#include <QCoroTask>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace orvel {

class WorkspaceController;
enum class WorkspaceDestination;

// The inbox's page, which its own area registers: the name of its route and
// how it opens on a navigator (context is that navigator).
struct RailInbox {
    QString routeName;
    std::function<QCoro::Task<void>(QPointer<QWidget> context)> open;
};
// Registers the inbox for rails built from now on (an empty open removes it).
void setRailInbox(RailInbox inbox);

class DesktopRail : public QWidget {
    Q_OBJECT
public:
    // The narrowest rail and its tiles; a tile of a two-line label is taller.
    static constexpr int railWidth = 68;
    static constexpr int itemWidth = 56;
    static constexpr int itemHeight = 54;

    explicit DesktopRail(WorkspaceController* controller, QWidget* parent = nullptr);

    // The items from the top; an item is checked while selected.
    QList<QAbstractButton*> items() const { return _items; }
    QAbstractButton* item(WorkspaceDestination destination) const;
    // The Inbox item, or none while no inbox is registered.
    QAbstractButton* inboxItem() const;
    // The lines of an item's label as painted, the box they are painted in
    // (in the item's coordinates) and the font they are painted in.
    QStringList labelLines(WorkspaceDestination destination) const;
    QRectF labelBox(WorkspaceDestination destination) const;
    QFont labelFont(WorkspaceDestination destination) const;
    // The count shown on the Tasks item; 0 when it shows none.
    int badgeCount() const { return _badge; }
    // What the Inbox item shows: the requests waiting for the user's
    // signature, or a dot for unread notifications while none waits.
    int signingBadgeCount() const { return _signingBadge; }
    bool unreadDotShown() const { return _unreadDot; }

    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateBadge();
    void updateSigningBadge();

    QPointer<WorkspaceController> _controller;
    QList<QAbstractButton*> _items;
    int _badge = 0;
    QString _inboxRoute; // empty without an Inbox item
    int _signingBadge = 0;
    bool _unreadDot = false;
    bool _servicesConnected = false;
};

} // namespace orvel
