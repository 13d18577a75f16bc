#pragma once
// The keyboard-first way into the system: a floating panel over the
// workspace in which the user types a few words and picks a tool or a file.
// Its list holds the catalogue's tools ranked against the text, then, while
// the desktop has a current file, up to three tools that take that file ("On
// the open file"; they open with it), all filtered by category with Tab,
// then (with no category) the open documents and the newest library files
// whose names hold the text. The
// current file is read at every rebuild, not watched. Arrows move the
// selection (wrapping), Enter or a click closes the panel and opens the
// chosen tool through openTool on the workspace navigator; Escape or a click
// on the dimmed backdrop closes it without one. The keys belong to the
// whole panel, whichever of its parts has the focus.
// At most one palette exists at a time; a request while one is open gives
// it the keyboard back (the search field has the focus whenever the palette
// shows), one while its chosen entry starts is ignored. It lies over the
// pages of every tab and lists again when the tab on screen or the current
// file changes. A tool chosen from it stays open
// in its tab, and the palette opens again over it. Main thread only.
#include "models/app_tool.h"
#include "services/library/storage_service.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class WorkspaceController;

// Opens the palette over the controller's navigator; completes when the
// chosen tool's screen has closed again, or at once when the palette was
// dismissed, is already open, or the navigator does not exist yet.
QCoro::Task<void> showCommandPalette(QPointer<WorkspaceController> controller);

// One row of the list: a tool, and the file it opens with (the current file
// for the tools offered on it, else none); or a file alone (no tool), which
// opens as a document.
struct PaletteEntry {
    std::optional<AppTool> tool;
    std::optional<QString> file;
    QString subtitle; // a file row's folder
};

class CommandPalette : public QFrame {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;
    static constexpr int maxHeight = 520;
    static constexpr int rowHeight = 42;

    explicit CommandPalette(QWidget* parent = nullptr);

    const QList<PaletteEntry>& entries() const { return _entries; }
    // The row drawn as selected; none when the list is empty.
    std::optional<int> selection() const;
    std::optional<ToolCategory> categoryFilter() const { return _categoryFilter; }
    QLineEdit* searchField() const { return _field; }
    // Lists again for the current file (the tab on screen changed).
    void refresh() { rebuild(); }

    // The height the panel asks for: its rows, up to the list's whole length.
    QSize sizeHint() const override { return {maxWidth, _preferredHeight}; }

signals:
    // The user's choice, or none when the palette was dismissed.
    void finished(std::optional<orvel::PaletteEntry> entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text() const;
    QList<AppTool> tools() const;
    // The tools that take the current file, best ranked first; none without one.
    QList<AppTool> fileTools(const std::optional<QString>& file) const;
    // tools in the chosen category, ranked against the text.
    QList<AppTool> ranked(QList<AppTool> tools) const;
    // The file rows: open documents in tab order, then library files newest
    // first, each once; none while a category is chosen.
    QList<PaletteEntry> files() const;
    QCoro::Task<void> loadLibrary();
    void move(int delta);
    void cycleCategory();
    void choose(int index);
    void rebuild();

    QLineEdit* _field = nullptr;
    QWidget* _chip = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _empty = nullptr;
    int _preferredHeight = 0;
    std::optional<ToolCategory> _categoryFilter;
    int _selectedIndex = 0;
    QList<PaletteEntry> _entries;
    QList<LibraryFile> _libraryFiles;
};

} // namespace orvel
