#pragma once
// The workspace's way around the window's navigators. The root view makes
// the home navigator (the home chain and the six destinations) and attaches
// it; once it asks for the deck, every tool and every document gets a tab of
// its own: a navigator of its own in the deck, whose first page (under an
// empty base) is the tool's screen or the document's viewer, and on which
// whatever that screen pushes stays. The deck shows one navigator at a time:
// the home one or a tab's. Moving elsewhere (the rail, the home tab, another
// tab) never closes a tab, so a tool keeps its screen, its state and its
// result until its own tab is closed. A destination opens one level above
// the home navigator's first route: whatever lies above it there leaves
// first (Navigator::leave: each screen's leave question, never a step back
// inside it; a screen may refuse, which ends the move). Closing a tab leaves
// its whole stack the same way; a tab whose stack empties (its first page
// went back) closes, and the tab it was opened from shows again (home when
// that is gone). A document's tab lasts until it is closed: its viewer may go
// back and opens again from the tab. Route changes reach listeners at most
// once per turn of the event loop, after it. Main thread only.
#include "models/tool_category.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_tabs.h"
#include "ui/workspace/workspace_destination.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <optional>

namespace orvel {

class WorkspaceController : public QObject, public PageTabs {
    Q_OBJECT
public:
    static constexpr const char* navigatorLabel = "Orvel navigator";

    // One tab beside home: a tool's (no file) or a document's.
    struct Tab {
        QPointer<Navigator> stack; // none for a document whose viewer is not open
        QString key;
        std::optional<QString> file;
        QPointer<Navigator> opener;
    };

    WorkspaceController() = default;
    ~WorkspaceController() override;

    // The navigator on screen: the home one, or the shown tab's.
    Navigator* navigator() const;
    // The home navigator (the root route and the destinations).
    Navigator* homeNavigator() const { return _home; }
    void attach(Navigator* home);
    // The widget that shows one navigator at a time, made at the first call
    // (the home navigator moves into it); from then on tools and documents
    // open in tabs.
    QWidget* deck();
    bool hasDeck() const { return !_deck.isNull(); }

    // The controller whose navigators hold widget, or none.
    static WorkspaceController* of(const QWidget* widget);

    // The page routes on the navigator on screen, bottom first.
    QList<Route*> routes() const;
    // The last of them, or none.
    Route* top() const;
    // The destination on screen: home at the home navigator's root; none
    // while a tab is shown.
    std::optional<WorkspaceDestination> destination() const;
    // The top route on screen asks for no desktop chrome (WorkspaceHidden).
    bool hidden() const;
    // A tab (a tool or a document) is on screen.
    bool onDocument() const;
    // The file of the document tab on screen.
    std::optional<QString> activeDocument() const;

    // The tabs beside home, in the strip's order (documents without a tab
    // yet get one at the end).
    QList<Tab> tabs() const;
    // The index in tabs() of the tab on screen; -1 while home is.
    int shownTab() const;
    // route lies on top of the navigator on screen.
    bool isShowing(const QObject* route) const;

    // A route marked handed over (the computer is in someone else's hands)
    // lies on any navigator: the moves below do nothing until it is gone, so
    // no destination, tab or tool of the owner's opens.
    bool handedOver() const;

    // Shows home's navigator, then, unless destination is shown there already
    // and no category is given, leaves every screen above its root (ending
    // when one refuses) and pushes destination's route. A category (only
    // with tools) reopens the all-tools screen scrolled to it. No tab closes.
    QCoro::Task<void> open(WorkspaceDestination destination, std::optional<ToolCategory> category = std::nullopt);
    // Shows the tab at index as it was left (a document without its viewer
    // opens it again); -1 shows home's navigator as it was left.
    void showTab(int index);
    // Shows the tab steps places on in the strip, home counted first, wrapping.
    void stepTab(int steps);
    // Closes the tab at index: its whole stack leaves, each page after its
    // leave question (ending when one stays); a document's tab then goes
    // and the neighbouring document becomes current.
    QCoro::Task<void> closeTab(int index);
    // Closes file's tab (as closeTab).
    QCoro::Task<void> closeDocument(QString file);
    // Shows file's tab, opening its viewer when it has none.
    QCoro::Task<void> showDocument(QString file);
    // The viewer in file's tab now shows fresh: the tab is fresh's.
    void documentRenamed(const QString& file, const QString& fresh);
    // Asks every page with unsaved work, on every navigator, whether it may
    // go (its leave question), the tab on screen first; true when all let go.
    QCoro::Task<bool> settleAll();
    // Some page on some navigator holds unsaved work.
    bool anyUnsavedWork() const;

    // PageTabs
    Route* showTabWithKey(const QString& key) override;
    Navigator* openTab(Route* page, const QString& key, Navigator* opener) override;
    bool anyHandedOver() const override;

    // From here on nobody is notified.
    void dispose();
    bool disposed() const { return _disposed; }

signals:
    // The route list on screen or the tabs changed.
    void changed();

private:
    static QCoro::Task<void> openOn(QPointer<WorkspaceController> self, WorkspaceDestination destination,
                                    std::optional<ToolCategory> category);
    static QCoro::Task<void> closeOn(QPointer<WorkspaceController> self, QPointer<Navigator> stack, QString key);
    static QCoro::Task<bool> settleOn(QPointer<WorkspaceController> self);
    void track();
    void stackChanged(Navigator* stack);
    void syncDocuments();
    // fresh: a tab just opened, whose page has not been shown before.
    void show(Navigator* navigator, bool fresh = false);
    qsizetype indexOfStack(const Navigator* stack) const;
    qsizetype indexOfKey(const QString& key) const;
    void scheduleChanged();

    QPointer<Navigator> _home;
    QPointer<Route> _homeTop;
    int _homeDepth = 0;
    QPointer<QStackedWidget> _deck;
    QList<Tab> _tabs;
    QList<QPointer<Route>> _routes;
    bool _disposed = false;
    bool _notificationPending = false;
};

} // namespace orvel
