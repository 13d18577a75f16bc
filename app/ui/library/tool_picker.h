#pragma once
// The tools that can take one file: shortcut entries for the likeliest ones
// and a searchable picker of all of them. Choosing a tool opens it through
// LibraryNavigation's openTool with the file as input.
#include "models/app_tool.h"
#include "ui/library/file_action.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;
class QLabel;

namespace orvel {

QList<FileAction> toolShortcutsFor(QWidget* context, const QString& file);
// Empty when no tool takes the file; else "Use in another tool…".
QList<FileAction> toolPickerActionFor(QWidget* context, const QString& file);
// Completes when the picker's sheet closes.
QCoro::Task<void> showToolPickerForFile(QPointer<QWidget> context, QString file);

// The searchable list of tools; onChosen gets the tapped tool.
class ToolPicker : public QWidget {
    Q_OBJECT
public:
    ToolPicker(QList<AppTool> tools, std::function<void(const AppTool&)> onChosen, QWidget* parent = nullptr);
    QList<AppTool> shown() const { return _shown; }
    QLineEdit* searchField() const { return _search; }

private:
    void rebuild();

    QList<AppTool> _tools;
    QList<AppTool> _shown;
    std::function<void(const AppTool&)> _onChosen;
    QLineEdit* _search;
    QVBoxLayout* _rows;
    QLabel* _noMatch;
};

} // namespace orvel
