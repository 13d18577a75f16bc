#pragma once
// Opening a file on the desktop: it becomes the current file, gets its tab
// (once per path) and its viewer is pushed on the navigator of context. A
// PDF opens in the PDF viewer's registered screen; other kinds open in a
// placeholder page naming the file until their viewers exist. Completes when
// the viewer closes (at once when context has no navigator). Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// The route name of a document's viewer page.
inline constexpr const char* documentRouteName = "/document";

QCoro::Task<void> openFile(QPointer<QWidget> context, QString file);

} // namespace orvel
