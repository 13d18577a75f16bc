#pragma once
// Which tools take a file, by its kind: the full list a tool picker offers
// and the few shortcuts shown with a file's actions, both in a fixed order
// and without the tools this platform does not offer.
#include "core/document_type.h"
#include "models/app_tool.h"

#include <QList>
#include <QString>

namespace orvel {

// extension: lower case with its dot; it matters only for office files.
QList<AppTool> toolsForKind(FileKind kind, const QString& extension);
// The shortcut tools of the file at path.
QList<AppTool> shortcutToolsFor(const QString& path);

} // namespace orvel
