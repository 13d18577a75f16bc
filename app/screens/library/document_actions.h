#pragma once
// The lower half of the document screen: the open slab, the share, save and
// more keys, and the grid of the tools for the file (four to a row, the
// all-tools key in the cell after the last tool). Enter on a focused key
// runs it. Main thread only.
#include "screens/library/document_tool.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

class DocumentActions : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 4;

    DocumentActions(QString file, QList<DocumentTool> tools, std::function<void()> onOpen, std::function<void()> onMore,
        QWidget* allToolsKey, QWidget* parent = nullptr);

    // Rows of the tool grid for n tools (the all-tools key takes a cell).
    static int gridRows(int toolCount) { return (toolCount + 1 + columns - 1) / columns; }

private:
    QString _file;
};

} // namespace orvel
