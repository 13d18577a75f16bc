/*
 * Runs the desktop frame's tab bar: a home tab, a scrolling strip of document and tool tabs, the
 * open and cloud keys, and the search box. Signals from the open documents, the current file and
 * the controller lead to rebuild(), which relabels the fixed parts, makes the strip's tabs again
 * and has fitStrip() choose the run of tabs that fits. Clicks on tabs call the workspace and leave
 * the selection alone; it comes back through the next rebuild. _firstShown, _selectedTab and
 * _revealSelected carry the scroll position between these steps. Cloud state is left out until
 * showEvent() has connected the services.
 */
#include "ui/desktop/desktop_tab_bar.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/library_navigation.h"
#include "services/cloud/cloud_backup_service.h"
#include "ui/catalogue_of.h"
#include "ui/cloud/cloud_marks.h"
#include "ui/desktop/chrome_button.h"
#include "ui/desktop/command_palette.h"
#include "ui/desktop/desktop_frame.h"
#include "ui/desktop/key_cap.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/chrome_font.h"
#include "ui/kit/desktop_icon.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace orvel {

namespace {

using IconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Tab measures shared by naturalWidth(), which fixes a tab's width, and paintEvent(), which places
// icon and label inside it. Changing one moves both together; a number written into one place
// alone would cut labels short.
constexpr double tabPadStart = 10;
constexpr double tabIconSide = 15;
constexpr double tabIconGap = 7;
constexpr double tabPadEnd = 12;
constexpr double tabLabelSize = 13;
constexpr int tabGap = 2;
constexpr int closeKeyWidth = 22;
constexpr int closeKeyGap = 4;

// Left-to-right geometry turned around for a right-to-left bar.
QRectF mirrored(const QRectF& box, double width, bool rightToLeft)
{
    // In a bar 100 wide, a box from 10 to 25 comes out from 75 to 90: the same distance from the
    // other edge, with size and top unchanged.
    return rightToLeft ? QRectF(width - box.right(), box.top(), box.width(), box.height()) : box;
}

// A hover leaves the painter's pen and brush changed, so a caller sets its own before drawing
// further shapes.
void paintHover(QPainter& p, const QWidget* key, const QRectF& box, double radius)
{
    if (key->underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(DesktopThemeContext::desk(key).hover);
        p.drawRoundedRect(box, radius, radius);
    }
}

// A square key with a muted icon: the open key, the cloud key and a tab's
// close key. Keys of 30 and more stand 2 above the bar's bottom edge.
class IconKey : public ChromeButton {
public:
    IconKey(KitIcon icon, int box, double iconSide, QString label, QWidget* parent = nullptr)
        : ChromeButton(parent), _icon(icon), _box(box), _iconSide(iconSide)
    {
        setAccessibleName(label);
        kit::setToolTipText(this, label);
        // A key of 30 becomes 30 by 32 and one of 22 stays 22 by 22. Painting uses the upper _box
        // square, so the extra 2 remain empty below it.
        setFixedSize(box, box + (box >= 30 ? 2 : 0));
    }
    void setIconColor(std::optional<QColor> color) { _color = color; update(); }
    void setDot(bool dot) { _dot = dot; update(); }
    bool hasDot() const { return _dot; }
    // Draws the cloud backup's state glyph in place of the kit icon.
    void setCloudGlyph(std::optional<CloudGlyph> glyph) { _cloud = glyph; update(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, _box, _box);
        paintHover(p, this, box, 5);
        // Centred in the square: an icon of 18 in a box of 30 runs from 6 to 24 both ways.
        const QRectF icon(box.center().x() - _iconSide / 2, box.center().y() - _iconSide / 2, _iconSide, _iconSide);
        // A key with nothing to do (a strip at its end) fades.
        const QColor ink = isEnabled() ? _color.value_or(desk.muted) : desk.border;
        if (_cloud) {
            paintCloudGlyph(p, *_cloud, icon, ink);
        } else {
            paintKitIcon(p, _icon, icon, ink, layoutDirection() == Qt::RightToLeft);
        }
        if (_dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(desk.accent);
            // The dot's centre sits 6 in from the trailing edge: at 24 in a key of 30, or at 6
            // when the layout runs right to left.
            const double x = layoutDirection() == Qt::RightToLeft ? box.left() + 6 : box.right() - 6;
            p.drawEllipse(QPointF(x, box.top() + 6), 3.5, 3.5);
        }
    }

private:
    KitIcon _icon;
    int _box;
    double _iconSide;
    // While this is empty the icon takes the theme's muted colour; a disabled key ignores it and
    // uses the border colour.
    std::optional<QColor> _color;
    bool _dot = false;
    // When set, this takes precedence over _icon in paintEvent().
    std::optional<CloudGlyph> _cloud;
};

// One tab: icon and one line of label; the selected one is raised and joined
// to the content below. A click does not toggle it: selection follows the
// workspace.
class ChromeTab : public ChromeButton {
public:
    ChromeTab(IconPainter icon, QString label, bool selected, std::function<void()> tap,
              std::function<void()> close, QString closeLabel, QWidget* parent = nullptr)
        : ChromeButton(parent), _icon(std::move(icon))
    {
        setObjectName(QStringLiteral("desktop-tab"));
        setCheckable(true);
        setChecked(selected);
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] { tap(); });
        // An empty close function means no close key, as for the home tab. Width, label room and
        // child placement all test _close for this.
        if (close) {
            _close = new IconKey(KitIcon::close, closeKeyWidth, 13, std::move(closeLabel), this);
            _close->setObjectName(QStringLiteral("desktop-tab-close"));
            connect(_close, &QAbstractButton::clicked, this, [close = std::move(close)] { close(); });
        }
        setFixedHeight(DesktopTabBar::tabHeight);
        // Comes after the close key is made, because setLabel() fixes the width and naturalWidth()
        // adds room for _close if it exists.
        setLabel(label);
    }
    void setLabel(const QString& label)
    {
        setText(label);
        setAccessibleName(label);
        // A long name stops at tabMaxWidth and is elided when painted; a shorter one gets its
        // natural width.
        setFixedWidth(std::min(DesktopTabBar::tabMaxWidth, naturalWidth()));
    }

protected:
    void placeChildren() override
    {
        if (_close) {
            // The 5 at the trailing edge is counted again in paintEvent() and naturalWidth(), so
            // the three must change together or the label runs under the key.
            const QRectF box(width() - 5 - closeKeyWidth, (height() - closeKeyWidth) / 2.0, closeKeyWidth,
                             closeKeyWidth);
            _close->setGeometry(mirrored(box, width(), layoutDirection() == Qt::RightToLeft).toRect());
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel offset puts the 1 wide border on whole pixels. The height is not reduced,
        // so the rectangle ends below the widget and the raised tab shows no bottom edge.
        const QRectF r(0.5, 0.5, width() - 1, height());
        if (isChecked()) {
            // The raised tab: open at the bottom, where it meets the page.
            const double radius = 8;
            // The path is left open and drawn twice: filling closes it implicitly, while the
            // stroke leaves the bottom without a line. The fill reaches the widget's lower edge
            // and so covers the bar's bottom border under the selected tab.
            QPainterPath outline;
            outline.moveTo(r.left(), r.bottom() + 1);
            outline.lineTo(r.left(), r.top() + radius);
            outline.quadTo(r.left(), r.top(), r.left() + radius, r.top());
            outline.lineTo(r.right() - radius, r.top());
            outline.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
            outline.lineTo(r.right(), r.bottom() + 1);
            p.setPen(Qt::NoPen);
            p.setBrush(desk.base);
            p.drawPath(outline);
            p.setPen(QPen(desk.border, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(outline);
        } else if (underMouse()) {
            paintHover(p, this, r.adjusted(0, 3, 0, -3), 6);
        }
        const QColor ink = isChecked() ? desk.text : desk.muted;
        const QRectF iconBox(tabPadStart, (height() - tabIconSide) / 2, tabIconSide, tabIconSide);
        _icon(p, mirrored(iconBox, width(), rtl), isChecked() ? desk.accent : ink);
        const double labelStart = tabPadStart + tabIconSide + tabIconGap;
        // In a tab 200 wide the label starts at 32. With a close key it ends at 200 - 31 = 169,
        // without one at 188. The maximum with 0 below keeps a very narrow tab from giving a
        // negative width.
        const double labelEnd = width() - (_close ? 5 + closeKeyWidth + closeKeyGap : tabPadEnd);
        const QRectF labelBox(labelStart, 0, std::max(0.0, labelEnd - labelStart), height());
        const QFont font = chromeFont(tabLabelSize, isChecked(), text());
        p.setFont(font);
        p.setPen(ink);
        const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, labelBox.width());
        const QRectF box = mirrored(labelBox, width(), rtl);
        p.setClipRect(box);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }

private:
    int naturalWidth() const
    {
        // Measured in the checked tab's font whatever the present state, so selecting a tab does
        // not change its width and push its neighbours along.
        const double label = QFontMetricsF(chromeFont(tabLabelSize, true, text())).horizontalAdvance(text());
        const double end = _close ? closeKeyGap + closeKeyWidth + 5 : tabPadEnd;
        // Rounded up so that a fractional label still fits: a label of 80.3 with a close key needs
        // 10 + 15 + 7 + 80.3 + 31 = 143.3 and gets 144, which leaves it 81.
        return int(std::ceil(tabPadStart + tabIconSide + tabIconGap + label + end));
    }

    IconPainter _icon;
    IconKey* _close = nullptr;
};

// The command palette's entry in the bar: a search field look-alike that
// opens the palette.
class SearchBox : public ChromeButton {
public:
    explicit SearchBox(QWidget* parent = nullptr) : ChromeButton(parent), _keys(new KeyCap(commandPaletteKeys(), KitIcon::none, this))
    {
        setObjectName(QStringLiteral("desktop-search-box"));
        setFixedSize(DesktopTabBar::searchWidth, DesktopTabBar::searchHeight);
        // The key cap lies over the button; without this it would take the mouse events there and
        // a click on it would not reach the search box.
        _keys->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setHint(const QString& hint)
    {
        setText(hint);
        // The shortcut is painted by a child, so it is joined to the hint here for screen readers
        // to announce both.
        setAccessibleName(hint + QStringLiteral(", ") + commandPaletteKeys());
        update();
    }
    // Where the hint is drawn, left to right (mirrored when painted right to left).
    QRectF hintBox() const
    {
        // The hint starts at 10 + 14 + 8 = 32. The 12 at the end is the cap's 5 from the edge plus
        // a gap of 7: a box 200 wide with a cap of 40 leaves 116. The cap's current width is used,
        // which placeChildren() sets from its size hint.
        const double start = 10 + iconSide + 8;
        return {start, 0, std::max(0.0, width() - start - _keys->width() - 12), double(height())};
    }
    QFont hintFont() const { return chromeFont(12.5, false, text()); }

protected:
    void placeChildren() override
    {
        const QSize key = _keys->sizeHint();
        const QRectF box(width() - 5 - key.width(), (height() - key.height()) / 2.0, key.width(), key.height());
        _keys->setGeometry(mirrored(box, width(), layoutDirection() == Qt::RightToLeft).toRect());
    }
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Hovering is shown by a stronger border instead of the hover fill the keys and tabs use.
        p.setPen(QPen(underMouse() ? desk.muted : desk.border, 1));
        p.setBrush(desk.panel);
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 6, 6);
        const QRectF icon(10, (height() - iconSide) / 2, iconSide, iconSide);
        paintKitIcon(p, KitIcon::search, mirrored(icon, width(), rtl), desk.muted, rtl);
        const QRectF label = hintBox();
        const QFont font = hintFont();
        p.setFont(font);
        p.setPen(desk.muted);
        // Clipped as well: shaped scripts may draw wider than their measure.
        const QRectF box = mirrored(label, width(), rtl);
        p.setClipRect(box);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetricsF(font).elidedText(text(), Qt::ElideRight, label.width()));
    }

private:
    static constexpr double iconSide = 14;
    KeyCap* _keys;
};

// The document tabs' strip: as wide as its tabs up to the room left, moved
// sideways by the wheel a whole tab at a time.
class TabStrip : public QScrollArea {
public:
    // The strip does not know its tabs: it reports 1 for later or -1 for earlier through step, and
    // the bar decides what to show.
    explicit TabStrip(std::function<void(int)> step, QWidget* parent = nullptr)
        : QScrollArea(parent), _step(std::move(step))
    {
        setObjectName(QStringLiteral("desktop-tab-strip"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content keeps the size its own layout gives it and is scrolled under the viewport; a
        // resizable widget would be fitted to the strip instead.
        setWidgetResizable(false);
        setFixedHeight(DesktopTabBar::tabHeight);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int turn = delta.x() != 0 ? delta.x() : delta.y();
        // Small turns add up: three events of -40 make one step, and one of -300 makes two and
        // leaves -60 for the next. A sideways turn wins over a vertical one in the same event.
        _wheel += turn;
        // One notch (120) moves one tab; towards the user shows later tabs.
        while (std::abs(_wheel) >= 120) {
            _step(_wheel < 0 ? 1 : -1);
            _wheel += _wheel < 0 ? 120 : -120;
        }
        // Accepted even when no step was taken, so the turn does not go on to a parent. The base
        // handler is not called, as it would scroll by pixels and cut tabs.
        event->accept();
    }

private:
    std::function<void(int)> _step;
    // The turn not yet spent on a step, between -119 and 119 once an event is handled.
    int _wheel = 0;
};

} // namespace

DesktopTabBar::DesktopTabBar(WorkspaceController* controller, QWidget* parent) : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("DesktopTabBar"));
    setFixedHeight(barHeight);
    auto* row = kit::row(this, {10, 0, 10, 0}, 0);

    // The click handlers hold this guarded pointer because the bar does not own the controller; it
    // reads null once the controller is gone.
    QPointer<WorkspaceController> workspace = controller;
    // Made without a label or a close function; the rebuild() at the end of the constructor gives
    // it its text and width.
    _homeTab = new ChromeTab(
        [](QPainter& p, const QRectF& box, const QColor& color) { paintDesktopIcon(p, DesktopIcon::home, box, color); },
        QString(), false,
        [workspace] {
            if (workspace) {
                unawaited(workspace->open(WorkspaceDestination::home), QStringLiteral("home tab"));
            }
        },
        {}, QString());
    _homeTab->setObjectName(QStringLiteral("desktop-home-tab"));
    row->addWidget(_homeTab, 0, Qt::AlignBottom);
    row->addSpacing(tabGap);

    _strip = new TabStrip([this](int steps) {
        // Held between 0 and the last tab, and at 0 with no tabs, since the inner maximum keeps
        // the upper bound from being -1. fitStrip() may then move it back further.
        _firstShown = std::clamp(_firstShown + steps, 0, std::max(0, int(stripTabs().size()) - 1));
        fitStrip();
    });
    _stripContent = new QWidget;
    _stripLayout = kit::row(_stripContent, {}, tabGap);
    // Makes the content follow its layout's size hint, so adding or removing tabs changes the
    // width that can be scrolled.
    _stripLayout->setSizeConstraint(QLayout::SetFixedSize);
    _strip->setWidget(_stripContent);
    _stripContent->setAutoFillBackground(false); // setWidget turned it on; the bar paints behind the tabs
    // While the tabs do not all fit, a key on either side of the strip
    // steps it a tab at a time (and shows that there is more that way).
    const auto scrollKey = [this](KitIcon icon, const char* name, int steps) {
        auto* key = new IconKey(icon, 22, 14, QString());
        key->setObjectName(QString::fromLatin1(name));
        // Hidden explicitly, so that showing the bar does not bring the key up; fitStrip() decides
        // when it appears.
        key->hide();
        connect(key, &QAbstractButton::clicked, this, [this, steps] {
            _firstShown = std::clamp(_firstShown + steps, 0, std::max(0, int(stripTabs().size()) - 1));
            fitStrip();
        });
        return key;
    };
    _scrollBack = scrollKey(KitIcon::chevronBack, "desktop-tabs-back", -1);
    _scrollForward = scrollKey(KitIcon::chevronForward, "desktop-tabs-forward", 1);
    row->addWidget(_scrollBack, 0, Qt::AlignVCenter);
    row->addWidget(_strip, 0, Qt::AlignBottom);
    row->addWidget(_scrollForward, 0, Qt::AlignVCenter);

    _openKey = new IconKey(KitIcon::add, 30, 18, QString());
    _openKey->setObjectName(QStringLiteral("desktop-open-key"));
    connect(_openKey, &QAbstractButton::clicked, this,
            [workspace] { unawaited(pickAndOpenFile(workspace), QStringLiteral("open a file")); });
    row->addWidget(_openKey, 0, Qt::AlignBottom);
    // Takes up the free width, which keeps the open key beside the tabs and the cloud key and
    // search box at the far end.
    row->addStretch(1);

    auto* cloud = new IconKey(KitIcon::cloud, 30, 19, QString());
    _cloudKey = cloud;
    _cloudKey->setObjectName(QStringLiteral("desktop-cloud-key"));
    // Stays hidden until updateCloudKey() finds a provider and a screen to open.
    _cloudKey->hide();
    connect(_cloudKey, &QAbstractButton::clicked, this, [workspace] {
        Navigator* navigator = workspace ? workspace->navigator() : nullptr;
        if (const auto& open = LibraryNavigation::of(navigator).openCloudBackup; open && navigator) {
            open(navigator);
        }
    });
    row->addWidget(_cloudKey, 0, Qt::AlignBottom);
    row->addSpacing(8);

    auto* search = new SearchBox;
    _searchBox = search;
    connect(_searchBox, &QAbstractButton::clicked, this,
            [workspace] { unawaited(showCommandPalette(workspace), QStringLiteral("command palette")); });
    row->addWidget(_searchBox, 0, Qt::AlignVCenter);

    connect(&openDocuments(), &OpenDocuments::changed, this, &DesktopTabBar::rebuild);
    connect(&desktopCurrentFile(), &DesktopCurrentFile::changed, this, &DesktopTabBar::rebuild);
    if (controller) {
        connect(controller, &WorkspaceController::changed, this, &DesktopTabBar::rebuild);
    }
    // Fills in the texts and tabs before the first show. The cloud key is passed over here, as the
    // services are not connected yet.
    rebuild();
}

double DesktopTabBar::searchHintWidth() const
{
    // The cast holds because the constructor makes _searchBox as a SearchBox and nothing here
    // replaces it.
    return static_cast<const SearchBox*>(_searchBox)->hintBox().width();
}

QFont DesktopTabBar::searchHintFont() const
{
    return static_cast<const SearchBox*>(_searchBox)->hintFont();
}

QList<QAbstractButton*> DesktopTabBar::tabs() const
{
    // Home comes first, so a tab at position i of the strip is at i + 1 in this list.
    QList<QAbstractButton*> list{_homeTab};
    list.append(_documentTabs);
    return list;
}

QList<QAbstractButton*> DesktopTabBar::stripTabs() const
{
    // Holds tool tabs as well as documents, in strip order. _firstShown, _selectedTab and the
    // spans in fitStrip() are positions in this list.
    return _documentTabs;
}

// The home tab is relabelled before rebuildTabs(), because its width depends on the text and
// fitStrip() subtracts that width from the room. The catalogue is fetched anew, so a language
// change needs no more than this call.
void DesktopTabBar::rebuild()
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    static_cast<ChromeTab*>(_homeTab)->setLabel(l10n.shellHome());
    _openKey->setAccessibleName(l10n.desktopOpenFileTab());
    kit::setToolTipText(_openKey, l10n.desktopOpenFileTab());
    static_cast<SearchBox*>(_searchBox)->setHint(l10n.desktopPaletteHint());
    rebuildTabs();
    updateCloudKey();
    update();
}

void DesktopTabBar::rebuildTabs()
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    // Without a controller the bar shows home as selected and an empty strip.
    const std::optional<WorkspaceDestination> destination =
        _controller ? _controller->destination() : std::optional(WorkspaceDestination::home);
    const std::optional<QString> active = _controller ? _controller->activeDocument() : std::nullopt;
    _homeTab->setChecked(destination == WorkspaceDestination::home);

    // Tabs are made again each time: a tab may be the one whose close key
    // is being clicked, so old ones go on a later turn.
    QList<QAbstractButton*> old = _documentTabs;
    for (QAbstractButton* tab : std::as_const(old)) {
        // Taken out of the layout and hidden at once, since the old tab remains a child of the
        // strip until it is deleted and would otherwise still show among the new ones.
        _stripLayout->removeWidget(tab);
        tab->hide();
        tab->deleteLater();
    }
    _documentTabs.clear();
    _toolTab = nullptr;
    QPointer<WorkspaceController> workspace = _controller;
    QAbstractButton* selected = nullptr;

    const QList<WorkspaceController::Tab> tabs = _controller ? _controller->tabs() : QList<WorkspaceController::Tab>{};
    const int shown = _controller ? _controller->shownTab() : -1;
    // A bar over a navigator without tabs lists the open documents alone.
    QList<WorkspaceController::Tab> listed = tabs;
    if (listed.isEmpty() && _controller && !_controller->hasDeck()) {
        for (const QString& file : openDocuments().files()) {
            listed.append(WorkspaceController::Tab{nullptr, documentTabKey(file), file, nullptr});
        }
    }
    for (int index = 0; index < listed.size(); ++index) {
        const WorkspaceController::Tab& entry = listed[index];
        QString label;
        IconPainter icon;
        if (entry.file) {
            label = QFileInfo(*entry.file).fileName();
            const KitIcon kind = fileKindIcon(fileKindOf(*entry.file));
            icon = [kind](QPainter& p, const QRectF& box, const QColor& color) { paintKitIcon(p, kind, box, color); };
        } else {
            // A tool tab is known by the second page of its stack, so a stack with one page, or
            // whose second page belongs to no tool, gets no tab.
            const QList<Route*> pages = entry.stack ? entry.stack->routes() : QList<Route*>{};
            const std::optional<ToolId> id = pages.size() > 1 ? toolOfRoute(pages.at(1)->name()) : std::nullopt;
            if (!id) {
                // The index still counts the skipped entry, so it remains the controller's own.
                // With entry 1 of three skipped, the last tab calls the controller with 2 though
                // it stands at position 1 in the strip.
                continue;
            }
            const AppTool tool = AppTool::byId(*id);
            label = tool.title(l10n);
            icon = [tool](QPainter& p, const QRectF& box, const QColor& color) {
                paintKitIcon(p, toolKitIcon(tool), box, color);
            };
        }
        // While the controller shows no tab (-1), a document is selected by its path; otherwise
        // the index decides. A tool entry can never match -1.
        const bool isShown = entry.file && shown < 0 ? active == entry.file : index == shown;
        // Copied because entry refers into a local list, while the click handlers live on after
        // this method returns. The captured index is that of this rebuild, so the tabs must be
        // made again whenever the controller's list changes.
        const std::optional<QString> file = entry.file;
        auto* tab = new ChromeTab(
            std::move(icon), label, isShown,
            [workspace, index, file] {
                if (!workspace) {
                    return;
                }
                if (workspace->hasDeck()) {
                    workspace->showTab(index);
                } else if (file) {
                    unawaited(workspace->showDocument(*file), QStringLiteral("document tab"));
                }
            },
            [workspace, index, file] {
                if (!workspace) {
                    return;
                }
                // The whole tab goes, each of its pages after its leave question.
                if (workspace->hasDeck()) {
                    unawaited(workspace->closeTab(index), QStringLiteral("close tab"));
                } else if (file) {
                    unawaited(workspace->closeDocument(*file), QStringLiteral("close tab"));
                }
            },
            l10n.desktopCloseTab(label));
        if (file) {
            tab->setProperty("file", *file);
        } else {
            tab->setObjectName(QStringLiteral("desktop-tool-tab"));
            if (!_toolTab) {
                _toolTab = tab;
            }
        }
        _stripLayout->addWidget(tab);
        tab->show(); // counted by the strip's size at once, not after the next turn
        _documentTabs.append(tab);
        if (isShown) {
            selected = tab;
        }
    }
    // Brings the content to its new size now, as fitStrip() reads its width to measure tabs from
    // the leading edge.
    _stripContent->adjustSize();
    // Looked up by tab and not taken from the loop index, which differs once an entry was skipped.
    // It is -1 when no listed tab is shown.
    _selectedTab = selected ? int(stripTabs().indexOf(selected)) : -1;
    // Closing tabs can leave the old position past the end: position 4 with three tabs left
    // becomes 2.
    _firstShown = std::min(_firstShown, std::max(0, int(stripTabs().size()) - 1));
    _revealSelected = true;
    fitStrip();
    // Sizes settle on the next turn; show the selected tab then too.
    QPointer<DesktopTabBar> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self) {
            // Set again because the fitStrip() call above may already have cleared it, and the
            // settled sizes may need another first tab.
            self->_revealSelected = true;
            self->fitStrip();
        }
    });
}

// Chooses the first tab and the strip's width so that a run of whole tabs shows. Called after a
// rebuild, a resize, a scroll step and a change of the cloud key; it uses the present widths and
// keeps _firstShown where it can.
void DesktopTabBar::fitStrip()
{
    // The room the bar's fixed parts leave.
    const QMargins margins = layout()->contentsMargins();
    int fixed = margins.left() + margins.right() + _homeTab->width() + tabGap + _openKey->width() +
                _searchBox->width() + 8 + 8;
    // Asks whether the key was hidden itself. isVisible() would also be false while the bar is not
    // on screen yet, and the key's width would be missed.
    if (!_cloudKey->isHidden()) {
        fixed += _cloudKey->width();
    }
    const int allRoom = std::max(0, width() - fixed);
    // Applies pending layout changes, so the tab geometries read below are those of the present
    // tabs.
    _stripLayout->activate();
    // Each tab's span measured from the strip's leading edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int contentWidth = _stripContent->width();
    QList<std::pair<int, int>> spans;
    // The tool page's tab scrolls with the document tabs: it leads the strip.
    for (QAbstractButton* tab : stripTabs()) {
        const QRect g = tab->geometry();
        // QRect::right() is the last pixel inside, hence the extra 1: in a content 300 wide, a tab
        // at 200 of width 100 has right() 299 and so leads at 0.
        const int lead = rtl ? contentWidth - g.right() - 1 : g.left();
        spans.append({lead, lead + g.width()});
    }
    // Tested against the room without scroll keys, so they do not appear when leaving them out
    // lets the tabs fit. The early return keeps _revealSelected set, so a later narrowing still
    // brings the selected tab into view.
    if (spans.isEmpty() || spans.last().second <= allRoom) {
        _firstShown = 0;
        _scrollBack->hide();
        _scrollForward->hide();
        _strip->setFixedWidth(std::min(allRoom, _stripContent->sizeHint().width()));
        _strip->horizontalScrollBar()->setValue(0);
        return;
    }
    const int room = std::max(0, allRoom - _scrollBack->width() - _scrollForward->width());
    // Only whole tabs show: the strip starts at a tab and ends after one, so
    // no tab is ever cut at either edge (the first tab never sits half under
    // the home tab). The selected tab is brought into view after a change.
    if (_revealSelected && _selectedTab >= 0 && _selectedTab < spans.size()) {
        const int selectedEnd = spans[_selectedTab].second;
        if (_firstShown > _selectedTab) {
            _firstShown = _selectedTab;
        }
        // With spans 0-100, 102-202, 204-304 and 306-406, a room of 210 and the last tab selected,
        // the first shown moves from 0 to 2, where 406 - 204 = 202 fits. It stops at the selected
        // tab even if that one alone is too wide.
        while (_firstShown < _selectedTab && selectedEnd - spans[_firstShown].first > room) {
            ++_firstShown;
        }
    }
    // Cleared so that a later step by wheel or key is not pulled back to the selected tab.
    _revealSelected = false;
    // Not past the point where the last tab already shows.
    while (_firstShown > 0 && spans.last().second - spans[_firstShown - 1].first <= room) {
        --_firstShown;
    }
    const int start = spans[_firstShown].first;
    int end = spans[_firstShown].second;
    // Extends the run while the next tab fits whole. From position 1 the start is 102: the tab
    // ending at 304 fits in 210, the one ending at 406 does not, so the strip becomes 202 wide.
    for (int i = _firstShown + 1; i < spans.size() && spans[i].second - start <= room; ++i) {
        end = spans[i].second;
    }
    _strip->setFixedWidth(std::min(room, end - start));
    // Follows the width, because the scroll range depends on the viewport and setValue() is held
    // to that range. The value counts from the leading edge as start does; QScrollArea mirrors it
    // for right to left.
    _strip->horizontalScrollBar()->setValue(start);
    // Both keys show even at an end, since room was reduced for both and the strip would shift if
    // one came and went. The one that leads no further is disabled.
    _scrollBack->show();
    _scrollForward->show();
    _scrollBack->setEnabled(_firstShown > 0);
    _scrollForward->setEnabled(end < spans.last().second);
    const auto catalogue = catalogueOf(this);
    // The keys are made without a label, so their names are set here, in the present language.
    _scrollBack->setAccessibleName(catalogue->uiBackTooltip());
    kit::setToolTipText(_scrollBack, catalogue->uiBackTooltip());
    _scrollForward->setAccessibleName(catalogue->uiNext());
    kit::setToolTipText(_scrollForward, catalogue->uiNext());
}

void DesktopTabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Does not ask for the selected tab, so a strip the user has scrolled keeps its place as far
    // as the new width allows.
    fitStrip();
}

void DesktopTabBar::updateCloudKey()
{
    // Before the first show the bar may not be in its window yet, and the services are looked up
    // through the window.
    if (!_servicesConnected) {
        return;
    }
    CloudBackupService* cloud = AppScope::of(this).cloud();
    // Shown only where it leads somewhere: a provider on offer and a cloud
    // backup screen to open.
    const bool offered = cloud && !cloud->providers().isEmpty() && LibraryNavigation::of(this).openCloudBackup;
    // The key shows the backup's real state; the failure dot only while a
    // store is connected and some files could not be sent.
    const CloudStatusLook look = cloudStatusLook(this);
    auto* key = static_cast<IconKey*>(_cloudKey);
    key->setCloudGlyph(look.glyph);
    key->setDot(cloud && cloud->provider() && cloud->state() == CloudSyncState::failed);
    _cloudKey->setAccessibleName(look.label);
    kit::setToolTipText(_cloudKey, look.label);
    // Set before fitStrip(), which counts the key's width according to whether it is hidden.
    _cloudKey->setVisible(offered);
    fitStrip();
}

void DesktopTabBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_servicesConnected) {
        return;
    }
    // Services are reached through the window's scope, so only once shown.
    _servicesConnected = true;
    AppServices& services = AppScope::of(this);
    if (CloudBackupService* cloud = services.cloud()) {
        connect(cloud, &CloudBackupService::changed, this, &DesktopTabBar::updateCloudKey);
    }
    connect(services.locale(), &LocaleController::changed, this, &DesktopTabBar::rebuild);
    rebuild();
}

void DesktopTabBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        // Tab spans and the scroll position are measured from the leading edge, which has just
        // changed sides.
        rebuild();
    }
}

void DesktopTabBar::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.fillRect(rect(), desk.chrome);
    // The line under the bar. Child widgets paint after their parent, so the selected tab can
    // cover its part of it and appear joined to the page.
    p.fillRect(QRect(0, height() - 1, width(), 1), desk.border);
}

} // namespace orvel
