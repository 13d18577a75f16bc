#pragma once
// The full-page way to find and launch a tool, with a file chosen first. One
// search line ranks the catalogue as the command palette does (the list is
// never cut); without a search the screen offers to start from one of the
// three newest library files (or a browsed one), the popular and recently
// used tools, and every tool by category. Below 720 wide the content is one
// column of groups that open in place; from 720 on it is a row of files to
// apply to and a board of category cards in two columns (three from 1000).
// Every launch goes through openTool with the selected file; the screen stays
// underneath and is shown again unchanged. Main thread only.
#include "models/app_tool.h"
#include "screens/home/category_board.h"
#include "services/library/library_service.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class Route;

struct CommandScreenOptions {
    std::optional<QString> file;
    std::optional<ToolCategory> category;
    QString query;
};

// Where the query (trimmed, taken literally) first occurs in the title,
// ignoring case: start and length; none for a blank query or no occurrence.
std::optional<std::pair<int, int>> commandHighlight(const QString& title, const QString& query);

class CommandScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 720;
    static constexpr int threeColumnsFrom = 1000;

    explicit CommandScreen(CommandScreenOptions options = {}, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return _search; }
    const QString& query() const { return _query; }
    const std::optional<QString>& selected() const { return _selected; }
    const QList<LibraryEntry>& recentFiles() const { return _recentFiles; }
    const QSet<ToolCategory>& expanded() const { return _expanded; }
    bool isWide() const { return _wide; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The ranked tools for the current query, every one the platform offers.
    QList<AppTool> matches() const;
    // The wide layout's card of a category (none in the narrow layout).
    QWidget* cardOf(ToolCategory category) const { return _cards.value(category); }
    const CategoryBoard& board() const { return _board; }

    void toggleFile(const QString& file);
    void toggleGroup(ToolCategory category);
    void launch(const AppTool& tool);

    // What the library rows and cards open; the browser page is set by its
    // own area (nothing happens while it is unset).
    static void setOpenFiles(std::function<void(QWidget* context)> open);

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void loadRecent();
    void submit();
    void browse();
    void openFiles();
    void rebuild();
    void buildNarrow(QVBoxLayout* list);
    void buildWide(QVBoxLayout* list, int columns);
    QWidget* startFromFile();
    QWidget* categoryCard(ToolCategory category, int inner);
    QWidget* filesCard();
    void scrollToCategory();

    std::optional<ToolCategory> _category;
    QString _query;
    QSet<ToolCategory> _expanded;
    std::optional<QString> _selected;
    QList<LibraryEntry> _recentFiles;
    bool _started = false;
    // An offset to reach once the content is tall enough (after a rebuild).
    std::optional<int> _pendingOffset;
    // The requested category still waits for its card to be laid out.
    bool _categoryPending = false;
    bool _wide = false;
    int _columns = 2;
    QLineEdit* _search = nullptr;
    QWidget* _header = nullptr;
    QWidget* _frame = nullptr;
    QScrollArea* _scroll = nullptr;
    QMap<ToolCategory, QWidget*> _cards;
    CategoryBoard _board;
};

// A page route of the command screen.
Route* commandScreenRoute(CommandScreenOptions options = {});

} // namespace orvel
