#pragma once
// Opening a file on the desktop. The viewers register the screen each file
// opens in (setDocumentViewerFactory); a file that gets a screen becomes the
// current file, gets its tab (once per path) and its screen is pushed on the
// navigator of context. A file the factory gives no screen for is handed to
// the system's application instead and gets no tab. Without a factory a PDF
// opens in the PDF viewer's registered screen and any other file in a
// placeholder page naming it. Completes when the viewer closes (at once when
// context has no navigator, or the file went to another application). Main
// thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

// The route name of a document's viewer page.
inline constexpr const char* documentRouteName = "/document";

// The screen that shows file, or nullptr when it opens in another application.
using DocumentViewerFactory = std::function<QWidget*(const QString& file)>;
// Sets (or, with an empty factory, removes) the viewers' factory.
void setDocumentViewerFactory(DocumentViewerFactory factory);
// The screen file opens in: the registered factory's answer, else the
// PDF viewer or a placeholder page.
QWidget* documentViewerFor(const QString& file);

// Where the navigator of context keeps tabs, the file's viewer gets a tab
// of its own, or its tab is shown when it has one with its viewer open.
QCoro::Task<void> openFile(QPointer<QWidget> context, QString file);
// The key of file's tab among the workspace's tabs.
QString documentTabKey(const QString& file);

// The viewer screen on a page of the navigator now shows file in place of
// previous (its "Open another"): file becomes the current file and takes
// previous's tab, or gets a tab of its own when previous had none.
void viewerOpenedAnother(const QWidget* viewer, const std::optional<QString>& previous, const QString& file);

} // namespace orvel
