/*
 * Shows a searchable list of tools and files over the workspace pages and starts the chosen one.
 * showCommandPalette() puts up a Backdrop with a CommandPalette inside and waits on a latch in an
 * Outcome that it shares with the backdrop; the panel reports through finished, and the backdrop
 * stores the entry, releases the latch and deletes itself. Typing, arrow keys, category changes
 * and the arrival of library files end in rebuild(), which works out the entries afresh and
 * recreates the rows.
 */
#include "ui/desktop/command_palette.h"

#include "core/async_tasks.h"
#include "core/document_type.h"
#include "core/programming_error.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/library_service.h"
#include "services/library/tools_for_kind.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/key_cap.h"
#include "ui/desktop/tool_icon_square.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/dimming_layer.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/font_families.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include "core/latch.h"
#include "ui/kit/box_layout.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvel {

namespace {

constexpr int searchRowHeight = 56;
constexpr int footerHeight = 44;
constexpr int headingHeight = 28;
constexpr int emptyHeight = 88;
// Kept free on all four sides by place(), so the panel's room is 48 less than the backdrop both
// ways.
constexpr int margin = 24;
// A position in the free height, as place() reads it: -1 is the top, 0 the middle and 1 the
// bottom.
constexpr double verticalAlignment = -0.62;

// Set from a request until the panel closed and the chosen entry started.
bool paletteOpen = false;

TextStyle interStyle(double size, int weight, const QColor& color)
{
    TextStyle s;
    s.family = fontFamilies::markupInter;
    s.size = size;
    s.weight = weight;
    s.color = color;
    return s;
}

// A text painted in the palette's family, independent of the style sheet.
class PaletteText : public QWidget {
public:
    PaletteText(QString text, double size, int weight, bool muted, bool chip = false)
        : _text(std::move(text)), _size(size), _weight(weight), _muted(muted), _chip(chip)
    {
        // The text is painted and not held by a label, so a screen reader learns it only through
        // this name.
        setAccessibleName(_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(QString text)
    {
        _text = std::move(text);
        setAccessibleName(_text);
        // The hint depends on the text, so the layout has to ask for it again; a repaint alone
        // would keep the old width.
        updateGeometry();
        update();
    }
    const QString& text() const { return _text; }
    QSize sizeHint() const override
    {
        const TextStyle s = interStyle(_size, _weight, Qt::black);
        const double pad = _chip ? 16 : 0;
        // Rounding up and the extra pixel keep a fractional width from being cut: a chip whose
        // text measures 40.3 gets ceil(56.3) + 1 = 58. The text is centred, so a chip has about 8
        // free at each end.
        return {int(std::ceil(kit::textWidth(s, _text) + pad)) + 1, int(std::ceil(kit::textHeight(s))) + (_chip ? 6 : 0)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = _muted ? desk.muted : desk.text;
        // A chip takes the accent as its ink whatever muted says.
        if (_chip) {
            p.setPen(Qt::NoPen);
            p.setBrush(desk.accentWash());
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            ink = desk.accent;
        }
        kit::drawText(p, QRectF(rect()), _text, interStyle(_size, _weight, ink), Qt::AlignCenter);
    }

private:
    QString _text;
    double _size;
    int _weight;
    bool _muted;
    bool _chip;
};

// A one-pixel line in the palette's border colour.
class Rule : public QWidget {
public:
    Rule() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesktopThemeContext::desk(this).border); }
};

class SearchGlyph : public QWidget {
public:
    SearchGlyph() { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintKitIcon(p, KitIcon::search, QRectF(rect()), DesktopThemeContext::desk(this).muted);
    }
};

class Heading : public QWidget {
public:
    Heading(const QWidget* context, const QString& text) : _text(kit::upperCased(context, text))
    {
        setObjectName(QStringLiteral("palette-heading"));
        setAccessibleName(_text);
        setAccessibleDescription(QStringLiteral("heading"));
        setFixedHeight(headingHeight);
    }
    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // AlignLeading is resolved by the painter's direction, so the widget's own is handed over,
        // as in Row.
        p.setLayoutDirection(layoutDirection());
        TextStyle s = interStyle(11, 600, DesktopThemeContext::desk(this).muted);
        s.letterSpacing = 0.6;
        // The inset of 8 at the top alone centres the text in the lower 20 of the 28, nearer to
        // the rows it heads.
        kit::drawText(p, QRectF(rect()).adjusted(16, 8, -16, 0), _text, s, Qt::AlignLeading | Qt::AlignVCenter);
    }

private:
    QString _text;
};

// One entry: the tool's icon, its title over its subtitle, and on the
// selected row a return key naming the action.
class Row : public QWidget {
public:
    Row(KitIcon icon, ToolCategory category, QString title, QString subtitle, bool selected, const QString& openLabel,
        std::function<void()> onClick)
        : _title(std::move(title)), _subtitle(std::move(subtitle)), _selected(selected), _onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("palette-row"));
        setAccessibleName(_title);
        setAccessibleDescription(_subtitle);
        setFixedHeight(CommandPalette::rowHeight);
        setCursor(Qt::PointingHandCursor);
        _icon = new ToolIconSquare(icon, category, 24, this);
        if (selected) {
            // Made on the selected row alone; elsewhere _key stays null, which the layout and the
            // painting test. A change of selection builds new rows, so a row's state is fixed for
            // its life.
            _key = new KeyCap(openLabel, KitIcon::keyReturn, this);
        }
    }
    bool selected() const { return _selected; }
    const QString& title() const { return _title; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        _icon->setGeometry(place(QRect(16, (height() - 24) / 2, 24, 24)));
        if (_key) {
            const QSize s = _key->sizeHint();
            _key->setGeometry(place(QRect(width() - 16 - s.width(), (height() - s.height()) / 2, s.width(), s.height())));
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter p(this);
        // Under the panel's shadow the painter is the effect's, which knows no
        // direction: the leading side would stay on the left.
        p.setLayoutDirection(layoutDirection());
        p.setRenderHint(QPainter::Antialiasing);
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(desk.accentWash());
            p.drawRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 6, 6);
        }
        // The text begins after the margin, the icon and a gap, at 52. The far side keeps 16, plus
        // the key's width and 12 if there is a key: a row 600 wide with a key of 70 leaves 600 -
        // 52 - 98 = 450.
        const int start = 16 + 24 + 12;
        const int end = 16 + (_key ? _key->sizeHint().width() + 12 : 0);
        const QRect text = place(QRect(start, 4, width() - start - end, height() - 8));
        const QRectF top(text.x(), text.y(), text.width(), text.height() / 2.0);
        const QRectF bottom(text.x(), text.y() + text.height() / 2.0, text.width(), text.height() / 2.0);
        kit::drawText(p, top, _title, interStyle(13, 500, desk.text), Qt::AlignLeading | Qt::AlignVCenter);
        kit::drawText(p, bottom, _subtitle, interStyle(11.5, 400, desk.muted), Qt::AlignLeading | Qt::AlignVCenter);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the row, so a press can be dragged off the row to drop
        // it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick) {
            _onClick();
        }
    }

private:
    QRect place(const QRect& r) const
    {
        // Positions are given for left to right and mirrored here: in a row 600 wide the icon at
        // 16 with width 24 moves to 560.
        return layoutDirection() == Qt::RightToLeft ? QRect(width() - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
    }

    QString _title;
    QString _subtitle;
    bool _selected;
    std::function<void()> _onClick;
    ToolIconSquare* _icon = nullptr;
    KeyCap* _key = nullptr;
};

// What the backdrop hands back to the waiting request.
struct Outcome {
    // Released once, by finish() or by the backdrop's destructor, whichever comes first.
    Latch closed;
    // Set before the latch is released; empty when the palette was closed without a choice.
    std::optional<PaletteEntry> entry;
};

class Backdrop;

// The palette on screen, while there is one.
QPointer<Backdrop>& shownBackdrop()
{
    static QPointer<Backdrop> backdrop;
    return backdrop;
}

// The dimming barrier over the pages (every tab's: it stays while the tabs
// change under it) that holds the panel above the middle. While it shows,
// the keyboard is the panel's: a click elsewhere in the window (the search
// box again) gives the focus straight back.
class Backdrop : public QWidget {
public:
    Backdrop(QWidget* navigator, std::shared_ptr<Outcome> outcome)
        : QWidget(navigator), _navigator(navigator), _outcome(std::move(outcome))
    {
        shownBackdrop() = this;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // A null widget means that the application has lost the focus, and other windows keep
            // theirs. Once the latch is released the focus is free to leave.
            if (now && now != this && !isAncestorOf(now) && now->window() == window()
                && !_outcome->closed.isReleased()) {
                // Put off to the next turn of the event loop, so that the focus is not moved again
                // from inside the change still being reported.
                QTimer::singleShot(0, this, [this] { focusField(); });
            }
        });
        setObjectName(QStringLiteral("palette-backdrop"));
        markDimmingLayer(this);
        setAccessibleName(catalogueOf(this)->homeCmdClose());
        // The panel gets its parent at construction because its constructor already looks up the
        // catalogue, the theme and the scope from its place in the widget tree.
        _panel = new CommandPalette(this);
        connect(_panel, &CommandPalette::finished, this, [this](std::optional<PaletteEntry> entry) { finish(entry); });
        // No layout manages the backdrop, so it follows the size of its parent by watching its
        // resize events.
        navigator->installEventFilter(this);
        setGeometry(navigator->rect());
        raise();
        show();
        place();
        _panel->searchField()->setFocus(Qt::PopupFocusReason);
    }
    void focusField()
    {
        // The timer above can fire after the palette has closed, and a new request can come before
        // the deletion; neither may take the focus then.
        if (!_outcome->closed.isReleased() && isVisible()) {
            raise();
            _panel->searchField()->setFocus(Qt::PopupFocusReason);
        }
    }
    CommandPalette* panel() const { return _panel; }

    // Torn down with the workspace: the request ends without a choice.
    ~Backdrop() override
    {
        // Without this a request would wait forever when the parent is deleted first. After
        // finish() the latch is released already and nothing is left to do.
        if (!_outcome->closed.isReleased()) {
            _outcome->closed.release();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _navigator && event->type() == QEvent::Resize) {
            setGeometry(_navigator->rect());
            place();
        }
        // The filter only looks on; the watched widget still gets its event.
        return false;
    }
    bool event(QEvent* event) override
    {
        // The panel asks for another height whenever its list changes.
        if (event->type() == QEvent::LayoutRequest) {
            place();
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 71)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press that a part of the panel leaves unhandled travels up to here as well, so the
        // position decides and not the mere arrival.
        if (!_panel->geometry().contains(event->position().toPoint())) {
            finish(std::nullopt);
        }
    }

private:
    void place()
    {
        const int w = std::max(0, std::min(CommandPalette::maxWidth, width() - 2 * margin));
        const int room = std::max(0, height() - 2 * margin);
        // The smallest of three limits wins: the fixed maximum, the room in the window and what
        // the present list asks for.
        const int h = std::min({CommandPalette::maxHeight, room, _panel->sizeHint().height()});
        const int x = (width() - w) / 2;
        // In a backdrop 800 high the room is 752; a panel of 352 leaves 400, of which 0.38 / 2
        // gives 76, so it starts at 100, where the middle would be 224.
        const int y = margin + int((room - h) * (1 + verticalAlignment) / 2);
        _panel->setGeometry(x, y, w, h);
    }
    void finish(std::optional<PaletteEntry> entry)
    {
        // A choice, Escape and a click outside can follow one another before the deletion; the
        // first one counts.
        if (_outcome->closed.isReleased()) {
            return;
        }
        // Stored before the release, since the waiting request reads it as soon as it goes on.
        _outcome->entry = std::move(entry);
        _outcome->closed.release();
        hide();
        // This is reached from the panel's own signal, often out of a row's mouse handler, so
        // those objects must outlive the call. Deletion waits for the event loop.
        deleteLater();
    }

    QPointer<QWidget> _navigator;
    std::shared_ptr<Outcome> _outcome;
    CommandPalette* _panel = nullptr;
};

} // namespace

QCoro::Task<void> showCommandPalette(QPointer<WorkspaceController> controller)
{
    QPointer<Navigator> navigator = controller ? controller->navigator() : nullptr;
    // The pointer clears itself when the backdrop is deleted. One that has finished but is not yet
    // deleted still lands here: focusField() then does nothing and the request is dropped.
    if (Backdrop* shown = shownBackdrop()) {
        // The one palette: asked again, it takes the keyboard back.
        shown->focusField();
        co_return;
    }
    // The flag covers the time after the backdrop has closed, while the chosen entry is still
    // starting.
    if (!navigator || paletteOpen || navigator->handedOver()) {
        co_return;
    }
    paletteOpen = true;
    auto outcome = std::make_shared<Outcome>();
    auto* backdrop = new Backdrop(controller->hasDeck() ? controller->deck() : navigator.data(), outcome);
    // "On the open file" follows the tab on screen.
    QPointer<CommandPalette> panel = backdrop->panel();
    auto follow = [panel] {
        if (panel) {
            panel->refresh();
        }
    };
    // The backdrop is the context object of both connections, so they end with it.
    QObject::connect(controller, &WorkspaceController::changed, backdrop, follow);
    QObject::connect(&desktopCurrentFile(), &DesktopCurrentFile::changed, backdrop, follow);
    co_await outcome->closed.wait();
    // The tab on screen now, which the chosen tool or file opens from.
    navigator = controller ? controller->navigator() : nullptr;
    // Stays set only if there is something to start and a navigator to start it on; otherwise it
    // falls at once and the palette can be asked for again.
    paletteOpen = outcome->entry && navigator && (outcome->entry->tool || outcome->entry->file);
    if (!paletteOpen) {
        co_return;
    }
    // Requests are ignored only while the entry starts: the task runs up to
    // its first wait (the tool's page is pushed by then), after which the
    // palette opens again over the tool that stays open in its tab.
    QCoro::Task<void> running = outcome->entry->tool
        ? openTool(navigator.data(), outcome->entry->tool->id, outcome->entry->file)
        : openFile(QPointer<QWidget>(navigator.data()), outcome->entry->file.value_or(QString()));
    paletteOpen = false;
    co_await std::move(running);
}

CommandPalette::CommandPalette(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CommandPalette"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    // The margin of one pixel leaves the border that paintEvent() draws uncovered.
    auto* layout = kit::column(this, {1, 1, 1, 1}, 0);

    auto* search = new QWidget;
    search->setFixedHeight(searchRowHeight);
    auto* row = kit::row(search, {16, 0, 16, 0}, 10);
    row->addWidget(new SearchGlyph);
    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("palette-search"));
    _field->setAccessibleName(l10n.desktopPaletteName());
    _field->setPlaceholderText(l10n.desktopPaletteHint());
    _field->setFrame(false);
    QFont font(fontFamilies::markupInter);
    font.setPixelSize(15);
    _field->setFont(font);
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                              .arg(desk.text.name()));
    connect(_field, &QLineEdit::textChanged, this, [this] {
        // The old position means nothing in a new result, so the first match is selected again.
        _selectedIndex = 0;
        rebuild();
    });
    row->addWidget(_field, 1);
    auto* chip = new PaletteText(QString(), 11, 600, false, true);
    chip->setObjectName(QStringLiteral("palette-chip"));
    chip->hide();
    // rebuild() casts this member and _empty back to PaletteText without a check, so both must
    // hold that type.
    _chip = chip;
    row->addWidget(chip);
    row->addWidget(new KeyCap(QStringLiteral("Esc")));
    layout->addWidget(search);
    layout->addWidget(new Rule);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("palette-list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // The list takes no focus, so a click in it leaves the caret in the search field.
    _scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_scroll, 1);
    auto* empty = new PaletteText(QString(), 13, 400, true);
    empty->setObjectName(QStringLiteral("palette-empty"));
    // Replaces the fixed width set by PaletteText, so that the message is centred across the whole
    // panel.
    empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    empty->setFixedHeight(emptyHeight);
    empty->hide();
    _empty = empty;
    layout->addWidget(empty);
    layout->addWidget(new Rule);

    auto* footer = new QWidget;
    footer->setFixedHeight(footerHeight);
    auto* hints = kit::row(footer, {16, 0, 16, 0}, 6);
    const auto hint = [&](QStringList keys, const QString& word) {
        for (const QString& key : keys) {
            hints->addWidget(new KeyCap(key));
        }
        hints->addWidget(new PaletteText(word, 11.5, 400, true));
        hints->addSpacing(14);
    };
    hint({QStringLiteral("↑"), QStringLiteral("↓")}, l10n.desktopPaletteMove());
    hint({QStringLiteral("Enter")}, l10n.desktopPaletteOpen());
    hint({QStringLiteral("Tab")}, l10n.desktopPaletteFilter());
    hints->addStretch(1);
    layout->addWidget(footer);

    // The keys belong to the whole panel: they are taken before whichever of
    // its parts has the focus sees them (the list would scroll, Tab would move
    // the focus). A deleted filter leaves the application's list by itself.
    qApp->installEventFilter(this);

    // The tools and the open documents are listed at once; the library is read afterwards and
    // builds the list a second time.
    rebuild();
    unawaited(loadLibrary(), QStringLiteral("CommandPalette.loadLibrary"));
}

QCoro::Task<void> CommandPalette::loadLibrary()
{
    // Taken before the wait, as the palette may be closed and deleted while the library is being
    // read.
    QPointer<CommandPalette> self(this);
    LibraryService* library = nullptr;
    try {
        library = AppScope::of(this).library();
    } catch (const ProgrammingError&) {
        co_return; // a palette outside the application's views lists open documents only
    }
    if (!library) {
        co_return;
    }
    QList<LibraryFile> found;
    try {
        // Named outside the co_await: GCC 12 frees temporaries inside one twice.
        std::function<bool(const QString&)> every = [](const QString&) { return true; };
        found = co_await library->recent(std::move(every), 200);
    } catch (...) {
        co_return; // the open documents alone are listed
    }
    // The listing can arrive before the palette is first shown.
    if (self) {
        // The library's files go to the end of the list, so the selected index, which is left
        // alone, still points at the same tool or open document.
        self->_libraryFiles = std::move(found);
        self->rebuild();
    }
}

QList<PaletteEntry> CommandPalette::files() const
{
    // Categories belong to tools, so while one is set no files are listed.
    if (_categoryFilter) {
        return {};
    }
    const QString query = text().toLower();
    const auto holds = [&](const QString& path) {
        return query.isEmpty() || QFileInfo(path).fileName().toLower().contains(query);
    };
    // The open documents are gone through first and each path is taken once, so a file that is
    // both open and in the library appears with the open document's entry.
    QSet<QString> seen;
    QList<PaletteEntry> out;
    for (const QString& file : openDocuments().files()) {
        if (seen.contains(file)) {
            continue;
        }
        seen.insert(file);
        if (holds(file)) {
            // The subtitle is the name of the folder alone: /home/docs/a.pdf shows docs.
            out.append({std::nullopt, file, QFileInfo(QFileInfo(file).absolutePath()).fileName()});
        }
    }
    for (const LibraryFile& record : _libraryFiles) {
        if (seen.contains(record.file)) {
            continue;
        }
        seen.insert(record.file);
        if (holds(record.file)) {
            out.append({std::nullopt, record.file, record.folder});
        }
    }
    // Cut only after both sources are joined, so open documents take the places first: with two
    // open, four more in the library and no query, both open ones and the library's first are
    // shown.
    return out.mid(0, query.isEmpty() ? 3 : 5);
}

QString CommandPalette::text() const
{
    return _field->text().trimmed();
}

QList<AppTool> CommandPalette::tools() const
{
    const QString query = text();
    // Cut after filtering and ranking, so the limit keeps the best matches; a query widens it from
    // 6 to 8.
    return ranked(availableFrom()).mid(0, query.isEmpty() ? 6 : 8);
}

QList<AppTool> CommandPalette::fileTools(const std::optional<QString>& file) const
{
    if (!file) {
        return {};
    }
    // The extension is lower-cased, so PDF and pdf find the same tools.
    return ranked(toolsForKind(fileKindOf(*file), fileExtensionOf(*file).toLower())).mid(0, 3);
}

QList<AppTool> CommandPalette::ranked(QList<AppTool> tools) const
{
    if (_categoryFilter) {
        // The list came by value, so the removal touches only this copy.
        tools.removeIf([this](const AppTool& t) { return t.category != *_categoryFilter; });
    }
    return searchTools(tools, text());
}

std::optional<int> CommandPalette::selection() const
{
    if (_entries.isEmpty()) {
        return std::nullopt;
    }
    // The stored index can lie past the end after the list has shrunk: 7 with four entries selects
    // 3. The stored value itself is not changed here.
    return std::clamp(_selectedIndex, 0, int(_entries.size()) - 1);
}

void CommandPalette::move(int delta)
{
    const int n = int(_entries.size());
    if (n == 0) {
        return;
    }
    // The second modulo is needed because % keeps the sign in C++: one step up from 0 among five
    // entries is (-1 + 5) % 5 = 4, the last one.
    _selectedIndex = ((_selectedIndex + delta) % n + n) % n;
    rebuild();
}

void CommandPalette::cycleCategory()
{
    const QList<ToolCategory> offered = offeredToolCategories();
    // No filter gives -1, and so does a category that is not offered; both go on to the first.
    // With three categories, three presses of Tab walk through them and the fourth clears the
    // filter.
    const qsizetype at = _categoryFilter ? offered.indexOf(*_categoryFilter) : -1;
    if (at < 0) {
        _categoryFilter = offered.isEmpty() ? std::nullopt : std::optional<ToolCategory>(offered.first());
    } else if (at + 1 < offered.size()) {
        _categoryFilter = offered[at + 1];
    } else {
        _categoryFilter.reset();
    }
    _selectedIndex = 0;
    rebuild();
}

void CommandPalette::choose(int index)
{
    // A row's callback carries the index from the time it was built, so it is checked against the
    // present entries.
    if (index >= 0 && index < _entries.size()) {
        emit finished(_entries[index]);
    }
}

void CommandPalette::rebuild()
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* chip = static_cast<PaletteText*>(_chip);
    chip->setVisible(_categoryFilter.has_value());
    chip->setText(_categoryFilter ? toolCategoryLabel(*_categoryFilter, l10n) : QString());

    const QList<AppTool> found = tools();
    const std::optional<QString> current = desktopCurrentFile().value();
    const QList<AppTool> onFile = fileTools(current);
    const QString currentName = current ? QFileInfo(*current).fileName() : QString();
    _entries.clear();
    for (const AppTool& tool : found) {
        _entries.append({tool, std::nullopt, {}});
    }
    for (const AppTool& tool : onFile) {
        // A tool can be listed twice, alone and for the open file. The path stored here tells them
        // apart and is what openTool() receives.
        _entries.append({tool, current, {}});
    }
    // The order is fixed: general tools, tools for the open file, files. This index and
    // found.size() are the borders at which the loop puts its headings.
    const qsizetype firstFile = _entries.size();
    _entries.append(files());
    // Read only now, because the clamping needs the finished list.
    const std::optional<int> selected = selection();

    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = kit::column(list, {0, 0, 0, 6}, 0);
    // Counted by hand in step with the rows added, beginning with the bottom margin of 6: two
    // tools and one file give 6 + 28 + 28 and three row heights. A change to the layout's margins
    // or spacing must be made here too.
    int contentHeight = 6;
    int selectedTop = 0;
    if (!found.isEmpty()) {
        rows->addWidget(new Heading(this, l10n.desktopMenuTools()));
        contentHeight += headingHeight;
    }
    for (int i = 0; i < _entries.size(); ++i) {
        const PaletteEntry& entry = _entries[i];
        // Without tools for the open file both borders are the same index, and the second test
        // keeps their heading out.
        if (i == found.size() && i < firstFile) {
            rows->addWidget(new Heading(this, l10n.desktopPaletteOnFile(currentName)));
            contentHeight += headingHeight;
        }
        if (i == firstFile) {
            rows->addWidget(new Heading(this, l10n.photoSourceFiles()));
            contentHeight += headingHeight;
        }
        if (selected == i) {
            selectedTop = contentHeight;
        }
        if (entry.tool) {
            const AppTool& tool = *entry.tool;
            const QString subtitle = entry.file ? l10n.desktopPaletteOnFileHint(currentName) : tool.subtitle(l10n);
            rows->addWidget(new Row(toolKitIcon(tool), tool.category, tool.title(l10n), subtitle, selected == i,
                                    l10n.desktopPaletteOpen(), [this, i] { choose(i); }));
        } else {
            // A file has no tool category, so all files share the pdf one for the icon's square;
            // just the icon tells them apart.
            const bool pdf = fileKindOf(*entry.file) == FileKind::pdf;
            rows->addWidget(new Row(pdf ? KitIcon::pdf : KitIcon::file, ToolCategory::pdf,
                                    QFileInfo(*entry.file).fileName(), entry.subtitle, selected == i,
                                    l10n.desktopPaletteOpen(), [this, i] { choose(i); }));
        }
        contentHeight += rowHeight;
    }
    rows->addStretch(1);
    // The scroll area deletes the widget it held before, and the old rows go with it.
    _scroll->setWidget(list);
    _scroll->setVisible(!_entries.isEmpty());
    // The maximum keeps the list no taller than its rows, while the minimum of 0 lets it shrink
    // and scroll in a low window.
    _scroll->setMaximumHeight(_entries.isEmpty() ? 0 : contentHeight);
    _scroll->setMinimumHeight(0);
    auto* empty = static_cast<PaletteText*>(_empty);
    empty->setVisible(_entries.isEmpty());
    empty->setText(_entries.isEmpty() ? l10n.desktopPaletteEmpty(text()) : QString());
    if (selected) {
        // Aims at the middle of the selected row with a margin of one row height, so half of the
        // neighbouring row shows too and hints that the list goes on.
        _scroll->ensureVisible(0, selectedTop + rowHeight / 2, 0, rowHeight);
    }
    // The first 2 is the border above and below, the second the two rules. An empty list gives 2 +
    // 56 + 44 + 2 + 88 = 192.
    _preferredHeight = 2 + searchRowHeight + footerHeight + 2 + (_entries.isEmpty() ? emptyHeight : contentHeight);
    // On a visible panel this posts a layout request to the backdrop, whose event() then calls
    // place().
    updateGeometry();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees every event of the application: leave all but key presses at once.
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // Key events also pass through here for window objects that are not widgets, where the cast
    // gives null. Keys meant for widgets outside the panel go on untouched.
    if (!target || (target != this && !isAncestorOf(target))) {
        return QFrame::eventFilter(watched, event);
    }
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Down: move(+1); return true;
    case Qt::Key_Up: move(-1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With an empty list Enter starts nothing, yet it is still consumed.
        if (const auto at = selection()) {
            choose(*at);
        }
        return true;
    case Qt::Key_Tab: cycleCategory(); return true;
    // No entry means no choice, and the backdrop's finish() ends the request with it.
    case Qt::Key_Escape: emit finished(std::nullopt); return true;
    // Other keys go on to the focused widget, which is how typing reaches the search field.
    default: return QFrame::eventFilter(watched, event);
    }
}

void CommandPalette::paintEvent(QPaintEvent*)
{
    // The field and the list's viewport paint no background of their own, so the box drawn here
    // shows through them.
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::paintBox(p, QRectF(rect()), 12, desk.panel, desk.border, 1);
}

} // namespace orvel
