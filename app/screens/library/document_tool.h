#pragma once
// One tool offered for the document on the document screen: the tool, the
// label on its key and what a tap runs (the tool opened with the file).
// documentToolsFor lists them for a file's kind, in the order the screen
// shows them, without the tools this platform does not offer. Main thread only.
#include "models/app_tool.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace orvel {

struct DocumentTool {
    AppTool tool;
    QString label;
    std::function<void()> run;
};

// The tools of file for the document screen of context (labels in its language).
QList<DocumentTool> documentToolsFor(QWidget* context, const QString& file);

} // namespace orvel
