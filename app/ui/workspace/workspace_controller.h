#pragma once
// The workspace's way around the one navigator of the window. The root view
// makes the navigator and attaches it; the controller keeps the list of page
// routes on it (dialogs and sheets are not tracked) and moves the user
// between the workspace destinations, the open documents and the tool page.
// Every destination opens one level above the first route: whatever lies
// above the root leaves first (Navigator::leave: each screen's leave
// question, never a step back inside it; a screen may refuse, which ends the
// move), then the destination's route is pushed. Tabs close the same way. A document's viewer lies on top of
// the stack only: a tool opened over a viewer takes the viewer's place (the
// document keeps its tab and opens again from it), and documents shown while
// a tool page is open lie over that page, so the tool survives going from
// tab to tab. Route changes reach listeners at most once per turn of the
// event loop, after it. Main thread only.
#include "models/tool_category.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/workspace_destination.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace orvel {


class WorkspaceController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* navigatorLabel = "Orvel navigator";

    WorkspaceController() = default;

    // The navigator this controller moves on, once the root view made it.
    Navigator* navigator() const { return _navigator; }
    void attach(Navigator* navigator);

    // The page routes on the navigator, bottom first.
    QList<Route*> routes() const;
    // The last tracked route, or none.
    Route* top() const;
    // The destination on screen: home at the root; none for any screen above
    // the root that is not a destination (a tool, a document, onboarding).
    std::optional<WorkspaceDestination> destination() const;
    // The top route asks for no desktop chrome (WorkspaceHidden).
    bool hidden() const;
    // A screen above the root that is no destination is on top.
    bool onDocument() const;
    // The current file while its viewer is on top and it is an open document.
    std::optional<QString> activeDocument() const;
    // The topmost tool screen under the document viewers, if any.
    Route* toolPage() const;

    // A route marked handed over (the computer is in someone else's hands)
    // lies on the navigator: the moves below do nothing until it is gone, so
    // no destination, tab or tool page of the owner's opens.
    bool handedOver() const;

    // Pops every screen above the root (ending when one refuses), then pushes
    // destination's route; nothing when it is shown already and no category
    // is given. A category (only with tools) reopens the all-tools screen
    // scrolled to it.
    QCoro::Task<void> open(WorkspaceDestination destination, std::optional<ToolCategory> category = std::nullopt);
    // Closes file's tab; when it is the document on screen, home returns
    // first (and the tab stays when a screen refused to close). The
    // neighbouring tab's file becomes current without being shown.
    QCoro::Task<void> closeDocument(QString file);
    // Shows file's tab: the viewers on top close first, then the file opens
    // again over the tool page, or, with none, over home.
    QCoro::Task<void> showDocument(QString file);
    // Shows the tool page: the viewers over it close (ending when one refuses).
    QCoro::Task<void> showToolPage();
    // Closes the tool page's tab: the viewers over it, then the tool's whole
    // stack of pages down to the destination or root it was opened from,
    // each after its own leave question (ending when one stays).
    QCoro::Task<void> closeToolPage();

    // From here on nobody is notified.
    void dispose();
    bool disposed() const { return _disposed; }

signals:
    // The route list changed.
    void changed();

private:
    static QCoro::Task<void> openOn(QPointer<WorkspaceController> self, WorkspaceDestination destination,
                                    std::optional<ToolCategory> category);
    static QCoro::Task<void> closeOn(QPointer<WorkspaceController> self, QString file);
    static QCoro::Task<void> showOn(QPointer<WorkspaceController> self, QString file);
    static QCoro::Task<void> closeToolOn(QPointer<WorkspaceController> self);
    // Leaves the viewers on top; false when one stayed or the navigator went.
    static QCoro::Task<bool> popDocuments(QPointer<WorkspaceController> self);
    void track();
    void dropViewersUnderTools();
    void scheduleChanged();

    QPointer<Navigator> _navigator;
    QList<QPointer<Route>> _routes;
    bool _disposed = false;
    bool _notificationPending = false;
};

} // namespace orvel
