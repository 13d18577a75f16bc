/*
 * Shows a file either through the desktop's open function or by swapping the current page for a
 * new one; the swap needs a navigator whose top page can be popped.
 */
#include "screens/documents/open_in_viewer.h"

#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/workspace/open_file.h"

namespace orvel {

QCoro::Task<void> openInViewer(QPointer<QWidget> context, QString file, bool replace)
{
    if (!context) {
        co_return;
    }
    QPointer<Navigator> navigator = Navigator::of(context);
    Route* current = navigator ? navigator->top() : nullptr;
    if (!replace || !current || !navigator->canPop()) {
        co_await openFile(context, file);
        co_return;
    }
    QWidget* viewer = documentViewerFor(file);
    if (!viewer) {
        co_await openExternally(context, file);
        co_return;
    }
    auto* fresh = new Route(QString::fromLatin1(documentRouteName), viewer);
    // The guarded pointer tells whether the route outlived the replace, so popped is not called on
    // a deleted one.
    QPointer<Route> watched(fresh);
    navigator->replace(current, fresh);
    if (watched) {
        co_await watched->popped();
    }
}

} // namespace orvel
