/*
 * Shows the offered tools as a scrolling page of tiles grouped under category headings, and opens
 * a tool when its tile is clicked. fill builds the widgets with their texts, and arrange places
 * them by hand for a given width, so fill has to come first. The body calls arrange on each
 * resize, while a language change runs both. A page opened for one category scrolls to its heading
 * once, after it is first shown.
 */
#include "screens/home/all_tools_screen.h"

#include "screens/home/category_board.h"
#include "screens/home/home_button.h"
#include "screens/home/home_paint.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/key_cap.h"
#include "ui/desktop/tool_icon_square.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/language_change.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/tool_category_color.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Sizes for the hand-made layout. margin and gapAcross also enter columnsFor, so changing them can
// change the number of columns as well as the spacing.
constexpr int margin = 36;
constexpr int tileHeight = 44;
constexpr int gapAcross = 12;
constexpr int gapDown = 10;
constexpr int headingHeight = 20;

// Used both to paint the title and to measure it in arrange, so the width set aside fits the text
// drawn.
TextStyle titleStyle(const DesktopPalette& d)
{
    return homeText(d.text, 24, 700);
}

TextStyle tipStyle(const DesktopPalette& d)
{
    return homeText(d.muted, 13);
}

// The name and count are copied into the painter, so a heading keeps its texts until fill builds a
// new one.
QWidget* categoryHeading(ToolCategory category, const AppLocalizations& l10n)
{
    const QString name = toolCategoryLabel(category, l10n);
    const int count = int(DesktopAllToolsScreen::toolsIn(category).size());
    auto* heading = new HomeButton(l10n.homeCategoryTools(name),
        [category, name, count](HomeButton* self, QPainter& p, bool) {
            const DesktopPalette& d = homePalette(self);
            const bool rtl = self->layoutDirection() == Qt::RightToLeft;
            // Mirrors a span for right-to-left: in a heading 300 wide, 60 wide at 15 moves to 300
            // - 15 - 60 = 225.
            auto at = [&](double x, double w) { return rtl ? self->width() - x - w : x; };
            p.setPen(Qt::NoPen);
            p.setBrush(toolCategoryColor(category, CategoryShade::bright));
            p.drawEllipse(QRectF(at(0, 7), self->height() / 2.0 - 3.5, 7, 7));
            TextStyle label = homeText(d.muted, 11, 700);
            label.letterSpacing = 0.8;
            const QString upper = kit::upperCased(self, name);
            // The measured width also places the count: with w at 62 the name starts at 15 and the
            // number at 85, 8 after the name's box ends.
            const double w = kit::textWidth(label, upper) + 2;
            paintLine(p, QRectF(at(15, w), 0, w, self->height()), upper, label);
            QColor faded = d.muted;
            faded.setAlphaF(0.7);
            paintLine(
                p, QRectF(at(23 + w, 40), 0, 40, self->height()), QString::number(count), homeText(faded, 11, 600));
        },
        {});
    // A heading is only painted text on a button class, so it must take no focus and let the mouse
    // through to the page.
    heading->setFocusPolicy(Qt::NoFocus);
    heading->setCursor(Qt::ArrowCursor);
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    heading->setObjectName(QStringLiteral("All tools: ") + toString(category));
    return heading;
}

QWidget* toolTile(const AppTool& tool, const AppLocalizations& l10n)
{
    const QString title = tool.title(l10n);
    const ToolId id = tool.id;
    HomeButton* tile = nullptr;
    tile = new HomeButton(title,
        [title](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            p.setPen(QPen(hovered ? d.muted : d.border, 1));
            p.setBrush(hovered ? d.hover : d.panel);
            p.drawRoundedRect(QRectF(self->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            // The text starts after the icon's inset of 12, its 26 and a gap of 10, and stops 12
            // short of the far edge. The icon's size and the placeLeading inset below must change
            // together with these numbers.
            QRectF text(12 + 26 + 10, 0, self->width() - 60, self->height());
            if (self->layoutDirection() == Qt::RightToLeft) {
                // In a tile 200 wide the text spans 48 to 188 and moves to 12 to 152, which leaves
                // the right side to the icon.
                text.moveLeft(self->width() - text.right());
            }
            // A long translation ("Im PDF zeichnen und markieren") takes a
            // second line before it is cut.
            kit::drawText(p, text, title, homeText(d.text, 13, 500), Qt::AlignLeading | Qt::AlignVCenter, 2);
        },
        {});
    QPointer<HomeButton> self = tile;
    // The tile is the connection's context, so the connection ends with it. The same holds for the
    // task's callback, which matters because a language change replaces the tiles.
    QObject::connect(tile, &QAbstractButton::clicked, tile, [self, id] {
        if (self) {
            QCoro::connect(openTool(QPointer<QWidget>(self.data()), id), self.data(), [] {});
        }
    });
    tile->setObjectName(QStringLiteral("tool-tile-") + toString(id));
    auto* icon = new ToolIconSquare(toolKitIcon(tool), tool.category, 26);
    icon->resize(26, 26);
    tile->placeLeading(icon, 12);
    return tile;
}

// A line of the heading, painted in the current palette's style; clicks pass
// through to the page.
HomeButton* headingLine(const QString& text, TextStyle (*style)(const DesktopPalette&), const QString& name)
{
    auto* view = new HomeButton(text,
                                [text, style](HomeButton* self, QPainter& p, bool) {
                                    paintLine(p, QRectF(self->rect()), text, style(homePalette(self)));
                                },
                                {});
    view->setObjectName(name);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

} // namespace

// The scrolled content: header, then heading and tiles per category, placed by hand.
class AllToolsBody : public QWidget {
public:
    explicit AllToolsBody(DesktopAllToolsScreen* screen)
        : _screen(screen)
    {
    }

protected:
    // arrange uses only the width, so the minimum height it sets can resize the body again without
    // giving a different layout.
    void resizeEvent(QResizeEvent*) override { _screen->arrange(width()); }

private:
    DesktopAllToolsScreen* _screen;
};

// A width of 1000 gives (1000 - 72 + 12) / 222 = 4 columns. Each column counts with one gap, so
// between the limits a tile is at least 210 wide. At 400 the division gives 1 and the lower limit
// makes it 2, with narrower tiles.
int DesktopAllToolsScreen::columnsFor(int width)
{
    return std::clamp((width - 2 * margin + gapAcross) / 222, 2, 8);
}

// Both the number in a heading and the tiles below it come from here, so they agree.
QList<AppTool> DesktopAllToolsScreen::toolsIn(ToolCategory category)
{
    return offeredToolsIn(category);
}

DesktopAllToolsScreen::DesktopAllToolsScreen(std::optional<ToolCategory> category, QWidget* parent)
    : QWidget(parent)
    , _category(category)
{
    setObjectName(QStringLiteral("DesktopAllToolsScreen"));
    auto* layout = kit::column(this, {});
    _body = new AllToolsBody(this);
    _scroll = homeScrollArea(_body);
    layout->addWidget(_scroll);
    fill();
    // The texts are baked into the tiles: a new language builds them anew.
    whenLanguageChanges(this, [this] {
        fill();
        // The body keeps its width when the language changes, so no resize event would place the
        // new widgets.
        arrange(_body->width());
    });
}

void DesktopAllToolsScreen::fill()
{
    // Put away after this turn: the language change still walks the old ones.
    const QList<QWidget*> old = _body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Hidden at once, since they stay children of the body until the deletion runs and would show
    // among the new ones.
    for (QWidget* widget : old) {
        widget->hide();
        widget->deleteLater();
    }
    // The maps still point to the widgets just put away, so they are emptied before the new ones
    // go in.
    _headings.clear();
    _tiles.clear();
    const auto l10n = catalogueOf(this);
    _title = headingLine(l10n->homeAllTools(), titleStyle, QStringLiteral("all-tools-title"));
    _tip = headingLine(l10n->desktopAllToolsTip(commandPaletteKeys()), tipStyle, QStringLiteral("all-tools-tip"));
    _title->setParent(_body);
    _tip->setParent(_body);
    for (ToolCategory c : offeredToolCategories()) {
        QWidget* heading = categoryHeading(c, *l10n);
        heading->setParent(_body);
        _headings.insert(c, heading);
        QList<QWidget*> tiles;
        for (const AppTool& t : toolsIn(c)) {
            QWidget* tile = toolTile(t, *l10n);
            tile->setParent(_body);
            tiles.append(tile);
        }
        _tiles.insert(c, tiles);
    }
    // A widget given to a parent that is already visible stays hidden until shown. The old ones
    // are still among the children here and must not come back.
    for (QWidget* child : _body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!old.contains(child)) {
            child->show();
        }
    }
}

// Works down the page with y as the next free position. Positions are worked out left to right,
// and place mirrors them when the layout runs the other way.
void DesktopAllToolsScreen::arrange(int width)
{
    _columns = columnsFor(width);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto place = [&](QWidget* w, double x, double y, double wide, double high) {
        QRectF box(x, y, wide, high);
        if (rtl) {
            // At width 1000 a title 200 wide at 36 ends at 236 and moves to 764, keeping the
            // margin of 36 on the right.
            box.moveLeft(width - box.right());
        }
        w->setGeometry(box.toRect());
    };
    const double inner = width - 2 * margin;
    const DesktopPalette& d = homePalette(this);
    const double titleWidth = kit::textWidth(titleStyle(d), _title->accessibleName()) + 4;
    const double tipWidth = kit::textWidth(tipStyle(d), _tip->accessibleName()) + 4;
    double y = 28;
    place(_title, margin, y, std::min(titleWidth, inner), 32);
    // The tip shares the title's line if both fit with 24 between them: 150 + 24 + 500 is within
    // 928, so it starts at 464 and ends at the margin. Otherwise it takes a line of its own and
    // the tiles start 28 lower.
    if (titleWidth + 24 + tipWidth <= inner) {
        place(_tip, margin + inner - tipWidth, y, tipWidth, 32);
        y += 32;
    } else {
        place(_tip, margin, y + 32 + 8, inner, 20);
        y += 32 + 8 + 20;
    }
    // At width 1000 the four columns share 928 less three gaps of 12, which makes each tile 223
    // wide.
    const double tileWidth = (inner - gapAcross * (_columns - 1)) / _columns;
    for (auto it = _headings.cbegin(); it != _headings.cend(); ++it) {
        y += 18;
        place(it.value(), margin, y, inner, headingHeight);
        y += headingHeight + 10;
        // fill enters each category in both maps, so a heading finds its tiles here.
        const QList<QWidget*>& tiles = _tiles[it.key()];
        for (int i = 0; i < tiles.size(); ++i) {
            // Tiles fill row by row: with 4 columns, tile 5 goes to column 1 of row 1.
            const int column = i % _columns;
            const int row = i / _columns;
            place(tiles[i], margin + column * (tileWidth + gapAcross), y + row * (tileHeight + gapDown), tileWidth,
                tileHeight);
        }
        // Rounds up to whole rows: 9 tiles in 4 columns take 3 rows, 3 * 44 + 2 * 10 = 152 high.
        // Without tiles there are no rows, and the max keeps the gap from going negative.
        const int rows = (int(tiles.size()) + _columns - 1) / _columns;
        y += rows * tileHeight + std::max(0, rows - 1) * gapDown;
    }
    y += 36;
    // The body is laid out by hand, so its height has to be stated for the scroll area to know how
    // far the page reaches.
    _body->setMinimumHeight(int(y));
}

void DesktopAllToolsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing scrolls; coming back to the page later leaves the scroll position
    // alone.
    if (_category && !_scrolled) {
        _scrolled = true;
        // After the first frame, once the headings have their places.
        QTimer::singleShot(0, this, [this] { scrollToCategory(); });
    }
}

// Without a category, or without a heading for it, the page stays where it is.
void DesktopAllToolsScreen::scrollToCategory()
{
    QWidget* heading = _category ? headingOf(*_category) : nullptr;
    if (!heading) {
        return;
    }
    // A change of size here runs arrange through the body's resize event, so the heading's
    // position read below fits the viewport's width.
    _body->resize(_scroll->viewport()->width(), std::max(_body->minimumHeight(), _scroll->viewport()->height()));
    QScrollBar* bar = _scroll->verticalScrollBar();
    // A heading near the end may not reach the top: at 900 with a maximum of 640 the bar stops at
    // 640.
    bar->setValue(std::clamp(heading->y(), bar->minimum(), bar->maximum()));
}

void DesktopAllToolsScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), homePalette(this).panel);
}

Route* allToolsRoute(std::optional<ToolCategory> category)
{
    return new Route(QStringLiteral("/tools"), new DesktopAllToolsScreen(category));
}

// Without a navigator around the context nothing happens, and no route is built that would be left
// without an owner.
void openAllTools(QWidget* context, std::optional<ToolCategory> category)
{
    if (Navigator* navigator = Navigator::of(context)) {
        navigator->push(allToolsRoute(category));
    }
}

} // namespace orvel
