#pragma once
// The screen of the "/tools" destination: every tool the platform offers,
// under one heading per offered category (dot, label, count), as tiles in
// floor((width - 72 + 12) / 222) columns (2 to 8), 44 high. Clicking a tile
// opens its tool empty. Opened for a category, the screen scrolls that
// category's heading to the top once it is laid out (as far as the scroll
// range allows). It keeps nothing between visits.
#include "models/app_tool.h"

#include <QMap>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace orvel {

class Route;

class DesktopAllToolsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DesktopAllToolsScreen(std::optional<ToolCategory> category = std::nullopt, QWidget* parent = nullptr);

    static int columnsFor(int width);
    // The offered tools of a category, in catalogue order.
    static QList<AppTool> toolsIn(ToolCategory category);

    std::optional<ToolCategory> category() const { return _category; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The heading of an offered category; none for the others.
    QWidget* headingOf(ToolCategory category) const { return _headings.value(category); }
    // The tiles under a category's heading, in order.
    QList<QWidget*> tilesOf(ToolCategory category) const { return _tiles.value(category); }
    int columns() const { return _columns; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Builds the header, headings and tiles in the language on screen.
    void fill();
    void arrange(int width);
    void scrollToCategory();

    std::optional<ToolCategory> _category;
    bool _scrolled = false;
    int _columns = 2;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QWidget* _title = nullptr;
    QWidget* _tip = nullptr;
    QMap<ToolCategory, QWidget*> _headings;
    QMap<ToolCategory, QList<QWidget*>> _tiles;

    friend class AllToolsBody;
};

// A page route of "/tools" showing the screen (scrolled to category when given).
Route* allToolsRoute(std::optional<ToolCategory> category = std::nullopt);
// Pushes that route on the navigator of context.
void openAllTools(QWidget* context, std::optional<ToolCategory> category = std::nullopt);

} // namespace orvel
