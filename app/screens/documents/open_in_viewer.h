#pragma once
// Showing a file in the screen the viewers registered for it (documentViewerFor):
// through the desktop's open function, or in place of the current page, as when
// an edited file is shown afresh. Shared by the viewers and the editors' bar, so
// that neither needs the other's folder. Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// Opens file in its viewer: through the desktop's open function (current
// file, tab, pushed page), or with replace in place of the current page, as
// when an edited file is shown afresh. Completes when the page closes, at
// once for a file handed to another application.
QCoro::Task<void> openInViewer(QPointer<QWidget> context, QString file, bool replace = false);

} // namespace orvel
