/*
 * Builds the command screen: a fixed search header over a scroll area whose content is thrown away
 * and built anew whenever the state behind it changes. Typing, choosing a file, opening a group,
 * the arrival of the recent files and a change of layout each update a member and then call
 * rebuild(), which lays out either the narrow list or the wide board of cards. Nothing is built
 * before start(), which the first show event runs. Choosing a tool goes through launch(), which
 * hands the selected file along. The scroll position outlives a rebuild through _pendingOffset,
 * unless a scroll to the requested category is still waiting, which goes first.
 */
#include "screens/home/command_screen.h"

#include "core/formatters.h"
#include "l10n/message_rules.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/home_button.h"
#include "screens/home/home_paint.h"
#include "services/platform/picker_service.h"
#include "services/platform/tool_usage_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"
#include "ui/theme/tool_category_color.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace orvel {

namespace {

// One hook shared by all command screens. Being a function-local static, it is constructed on
// first use, so it can be set before any screen exists. It stays empty until setOpenFiles() fills
// it, so callers must test it first.
std::function<void(QWidget*)>& openFilesHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

// The label shows the text upper-cased, while the accessible name keeps the original casing.
KitLabel* monoHeading(const QWidget* context, const QString& text)
{
    auto* l = new KitLabel(kit::upperCased(context, text), [](const QWidget* w) {
        MonoStyleOptions o;
        o.color = homePalette(w).muted;
        o.weight = 600;
        o.letterSpacing = 1.0;
        return monoStyle(w, o);
    });
    l->setAccessibleName(text);
    return l;
}

// The screen's card look: surface, radius, a 2-wide border (4 and stronger
// when highlighted) and the theme's hard shadow.
void paintCard(QWidget* w, QPainter& p, bool highlighted, double radius)
{
    // The inset is half the pen width, so the border stays inside the widget, and the further 3 at
    // the right and bottom leave room for the shadow. A plain card 200 wide has its shape from 1
    // to 196 and its border from 0 to 197. Layouts inside a card add the same 3 to their right and
    // bottom margins.
    const DesktopPalette& d = homePalette(w);
    QPainterPath shape;
    const double inset = highlighted ? 2 : 1;
    shape.addRoundedRect(QRectF(w->rect()).adjusted(inset, inset, -inset - 3, -inset - 3), radius, radius);
    paintShadows(p, shape, hardShadow(w));
    p.setPen(QPen(highlighted ? d.text : d.border, highlighted ? 4 : 2));
    p.setBrush(d.panel);
    p.drawPath(shape);
}

// A container with the card look and no behaviour of its own. The highlight and radius are fixed
// at construction, which is enough because a change of state builds new cards.
class Card : public QWidget {
public:
    Card(bool highlighted, double radius)
        : _highlighted(highlighted)
        , _radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintCard(this, p, _highlighted, _radius);
    }

private:
    bool _highlighted;
    double _radius;
};

// The title in three runs, the first occurrence of the query highlighted.
void paintHighlighted(QPainter& p, const QRectF& box, const QString& title, const QString& query,
    const TextStyle& style, const DesktopPalette& d, bool rtl)
{
    // The runs are placed from the left by measured widths, which only works for a left-to-right
    // title that fits on one line. Without a match, or right to left, the title is drawn plain and
    // the method ends here. A matching title that is too wide is also drawn plain, and leaves at
    // the second width check below.
    const auto span = commandHighlight(title, query);
    const QFont font = kit::fontOf(style, title);
    const QFontMetricsF metrics(font);
    if (!span || metrics.horizontalAdvance(title) > box.width() || rtl) {
        paintLine(p, box, title, style);
        if (!span || rtl) {
            return;
        }
    }
    p.setFont(font);
    // For the title "Merge PDF" and the query "pdf" the span is (6, 3): before is "Merge ", match
    // is "PDF" and after is empty. The match is cut from the title, so it keeps the title's
    // casing.
    const QString before = title.left(span->first);
    const QString match = title.mid(span->first, span->second);
    const QString after = title.mid(span->first + span->second);
    double x = box.left();
    const double matchX = x + metrics.horizontalAdvance(before);
    const double matchW = metrics.horizontalAdvance(match);
    if (metrics.horizontalAdvance(title) > box.width()) {
        return;
    }
    p.setPen(style.color);
    p.drawText(QRectF(x, box.top(), box.width(), box.height()), Qt::AlignLeft | Qt::AlignVCenter, before);
    QColor wash = d.accent;
    wash.setAlphaF(0.22);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    const double lineH = metrics.height();
    p.drawRoundedRect(QRectF(matchX - 1, box.center().y() - lineH / 2, matchW + 2, lineH), 3, 3);
    // A factor below 100 makes QColor::darker() return a lighter colour, so the match is
    // brightened in the dark theme and darkened in the light one, to stand out from the wash
    // behind it.
    p.setPen(d.accent.darker(d.dark ? 70 : 130));
    // The extra 4 keeps rounding in the measured width from clipping the last letter.
    p.drawText(QRectF(matchX, box.top(), matchW + 4, box.height()), Qt::AlignLeft | Qt::AlignVCenter, match);
    p.setPen(style.color);
    p.drawText(QRectF(matchX + matchW, box.top(), box.right() - matchX - matchW, box.height()),
        Qt::AlignLeft | Qt::AlignVCenter, after);
}

// One tool of a result list or expanded group.
HomeButton* toolRow(
    const AppTool& tool, const QString& query, bool first, const AppLocalizations& l10n, std::function<void()> onTap)
{
    // The texts are fetched now and captured by value, because the painter runs long after this
    // call, when the l10n reference may no longer be valid.
    const QString title = tool.title(l10n);
    const QString subtitle = tool.subtitle(l10n);
    const QString enter = l10n.homeCmdEnter();
    const int pad = first ? 16 : 12;
    auto* row = new HomeButton(
        title,
        [title, subtitle, enter, query, first](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            if (first || hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(first ? d.accentWash() : d.hover);
                p.drawRoundedRect(QRectF(self->rect()), 12, 12);
            }
            // The text starts after the 44-wide icon with 14 on both sides of it. The first row
            // also gives up 70 for the Enter badge: in a row 600 wide the text runs from 72 to 516
            // and the badge from 526 to 586.
            const double textLeft = 14 + 44 + 14;
            const double badgeW = first ? 70 : 0;
            const double textW = self->width() - textLeft - 14 - badgeW;
            const double mid = self->height() / 2.0;
            const TextStyle titleStyle = homeText(d.text, first ? 18 : 17, 700);
            paintHighlighted(p, homeMirrored(self, QRectF(textLeft, mid - 24, textW, 26)), title, query, titleStyle, d,
                homeRightToLeft(self));
            paintLine(p, homeMirrored(self, QRectF(textLeft, mid + 2, textW, 20)), subtitle, homeText(d.muted, 13));
            if (first) {
                MonoStyleOptions o;
                o.size = 10;
                o.color = d.muted;
                const QRectF badge = homeMirrored(self, QRectF(self->width() - 14 - 60, mid - 11, 60, 22));
                p.setPen(QPen(d.border, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(badge, 5, 5);
                paintLine(p, badge, enter, monoStyle(self, o), Qt::AlignCenter);
            }
        },
        std::move(onTap));
    row->setObjectName(first ? QStringLiteral("cmd-tool-row-first") : QStringLiteral("cmd-tool-row"));
    row->setProperty("toolId", toString(tool.id));
    // The first row is at least 44 + 2 * 16 = 76 high, the others 44 + 2 * 12 = 68. The wide
    // layout overrides this with a fixed height.
    row->setMinimumHeight(44 + 2 * pad);
    auto* badge = new ToolIconBadge(toolKitIcon(tool), tool.category, 44);
    badge->resize(44, 44);
    row->placeLeading(badge, 14);
    return row;
}

// A library file card; 112 high, or 96 when compact.
HomeButton* slip(
    const LibraryEntry& entry, bool selected, bool compact, const AppLocalizations& l10n, std::function<void()> onTap)
{
    // completeBaseName() drops only the last extension, so "report.final.pdf" is shown as
    // "report.final". The accessible label below uses the entry's own name instead.
    const QString name = l10n::isolateIn(l10n.localeCode(), QFileInfo(entry.file.file).completeBaseName());
    const QString size = l10n::isolateIn(l10n.localeCode(), formatBytes(entry.file.size));
    auto* card = new HomeButton(
        l10n.homeCmdApplySemantics(entry.file.name()),
        [name, size, selected](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            // The rectangle is drawn in by half the border, 1.25 when selected, so that the
            // thicker line is not cut off at the edge of the widget.
            const double border = selected ? 2.5 : 1;
            p.setPen(QPen(selected ? d.accent : (hovered ? d.muted : d.border), border));
            p.setBrush(selected ? d.accentWash() : d.panel);
            p.drawRoundedRect(QRectF(self->rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
            // The page glyph: three lines.
            p.setPen(QPen(d.muted, 1.6, Qt::SolidLine, Qt::RoundCap));
            // The box is mirrored as a whole, but the lines inside it start at its left edge in
            // both directions. They are 18, 14.4 and 9.9 wide.
            const QRectF glyph = homeMirrored(self, QRectF(12, 12, 18, 14));
            const double lengths[] = {1.0, 0.8, 0.55};
            for (int i = 0; i < 3; ++i) {
                p.drawLine(QPointF(glyph.left(), glyph.top() + i * 5),
                    QPointF(glyph.left() + glyph.width() * lengths[i], glyph.top() + i * 5));
            }
            const TextStyle nameStyle = homeText(d.text, 13, 700);
            const QFontMetricsF m(nameStyle.font());
            const QRectF nameBox(12, 34, self->width() - 24, self->height() - 34 - 24);
            p.setFont(nameStyle.font());
            p.setPen(nameStyle.color);
            // Elision measures a single line, so the name is cut to twice the box width and then
            // wrapped over two. The 10 held back allows for a first line that breaks before the
            // edge. A card 190 wide has a box of 166 and cuts the name at 322.
            const QString twoLines = m.elidedText(name, Qt::ElideRight, nameBox.width() * 2 - 10);
            p.drawText(nameBox, Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, twoLines);
            MonoStyleOptions o;
            o.size = 10;
            o.color = d.muted;
            paintLine(p, QRectF(12, self->height() - 22, self->width() - 24, 14), size, monoStyle(self, o));
        },
        std::move(onTap));
    card->setObjectName(selected ? QStringLiteral("cmd-slip-selected") : QStringLiteral("cmd-slip"));
    // The checked state only mirrors the selection. A click goes to toggleFile(), whose rebuild
    // replaces this card with one made from the new state.
    card->setCheckable(true);
    card->setChecked(selected);
    card->setFixedHeight(compact ? 96 : 112);
    return card;
}

// The arrow is drawn around the centre of the box, a quarter of its width to each side along the
// long axis and half of that along the other. In a box of 24, direction 0 joins (-6, -3), (0, 3)
// and (6, -3) relative to the centre. Any value other than 0 to 2 draws the backward arrow.
void paintChevron(QPainter& p, const QRectF& box, const QColor& color, int direction)
{
    // direction: 0 down, 1 up, 2 forward (right), 3 backward (left)
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const double s = box.width() / 4;
    QPolygonF line;
    switch (direction) {
    case 0:
        line << c + QPointF(-s, -s / 2) << c + QPointF(0, s / 2) << c + QPointF(s, -s / 2);
        break;
    case 1:
        line << c + QPointF(-s, s / 2) << c + QPointF(0, -s / 2) << c + QPointF(s, s / 2);
        break;
    case 2:
        line << c + QPointF(-s / 2, -s) << c + QPointF(s / 2, 0) << c + QPointF(-s / 2, s);
        break;
    default:
        line << c + QPointF(s / 2, -s) << c + QPointF(-s / 2, 0) << c + QPointF(s / 2, s);
        break;
    }
    p.drawPolyline(line);
}

// Security has a wording of its own on this screen; the other categories use the shared label.
// Rows and cards both take their names from here, so that the two layouts agree.
QString groupName(ToolCategory category, const AppLocalizations& l10n)
{
    return category == ToolCategory::security ? l10n.homeCmdSecurity() : toolCategoryLabel(category, l10n);
}

// The switch has no default, so a compiler that checks enum switches can report a category added
// without a hint. The empty string after it serves values outside the enum.
QString groupHint(ToolCategory category, const AppLocalizations& l10n)
{
    switch (category) {
    case ToolCategory::pdf:
        return l10n.homeCmdHintPdf();
    case ToolCategory::sign:
        return l10n.homeCmdHintSign();
    case ToolCategory::scan:
        return l10n.homeCmdHintScan();
    case ToolCategory::images:
        return l10n.homeCmdHintImages();
    case ToolCategory::convert:
        return l10n.homeCmdHintConvert();
    case ToolCategory::security:
        return l10n.homeCmdHintSecurity();
    }
    return QString();
}

// A group row: a category (with count and open state) or, with no count, the library.
HomeButton* groupRow(const QString& name, const QString& hint, std::optional<QString> count, bool expanded,
    const AppLocalizations& l10n, std::function<void()> onTap)
{
    // Whether count is set decides what the row is. With a count it is a category: the count joins
    // the spoken label, the row is checkable and its chevron points up or down. Without one it is
    // the library row, which leads elsewhere and so points forward in the reading direction.
    QString label = l10n.homeCmdRowSemantics(name, hint);
    if (count) {
        label += QStringLiteral(", ") + *count;
    }
    auto* row = new HomeButton(
        label,
        [name, hint, count, expanded](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            if (hovered) {
                p.fillRect(self->rect(), d.hover);
            }
            p.fillRect(QRectF(0, self->height() - 1, self->width(), 1), d.border);
            const TextStyle nameStyle = heroStyle(self, 24, expanded ? d.accent : d.text);
            // The name is measured at paint time, because the count is placed 10 after its end.
            // The 4 added is slack against rounding.
            const double nameW = kit::textWidth(nameStyle, name) + 4;
            paintLine(p, homeMirrored(self, QRectF(8, 10, nameW, 28)), name, nameStyle);
            if (count) {
                MonoStyleOptions o;
                o.size = 10;
                o.color = d.muted;
                paintLine(
                    p, homeMirrored(self, QRectF(8 + nameW + 10, 12, 120, 24)), kit::upperCased(self, *count), monoStyle(self, o));
            }
            paintLine(p, homeMirrored(self, QRectF(8, 40, self->width() - 60, 18)), hint, homeText(d.muted, 13));
            const QRectF chevron = homeMirrored(self, QRectF(self->width() - 36, self->height() / 2.0 - 12, 24, 24));
            const int direction = count ? (expanded ? 1 : 0) : (homeRightToLeft(self) ? 3 : 2);
            paintChevron(p, chevron, d.muted, direction);
        },
        std::move(onTap));
    row->setObjectName(count ? QStringLiteral("cmd-group-row") : QStringLiteral("cmd-files-row"));
    if (count) {
        row->setCheckable(true);
        row->setChecked(expanded);
    }
    row->setMinimumHeight(64);
    return row;
}

// Builds a heading with a wrapping row of tool chips below it. The widget is returned without a
// parent, so the caller must add it to a layout, which then gives it one. Each chip keeps its own
// copy of launch and of its tool, so neither has to outlive this call.
QWidget* chips(const QString& title, const QList<ToolId>& ids, const AppLocalizations& l10n,
    std::function<void(const AppTool&)> launch)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("cmd-chips"));
    auto* column = kit::column(box, {0, 8, 0, 0}, 10);
    column->addWidget(monoHeading(box, title));
    auto* wrap = new WrapRow(8, 8);
    for (ToolId id : ids) {
        const AppTool& tool = AppTool::byId(id);
        const QString name = tool.title(l10n);
        auto* chip = new HomeButton(
            name,
            [name](HomeButton* self, QPainter& p, bool hovered) {
                const DesktopPalette& d = homePalette(self);
                p.setPen(QPen(hovered ? d.text : d.border, 2));
                p.setBrush(d.panel);
                p.drawRoundedRect(
                    QRectF(self->rect()).adjusted(1, 1, -1, -1), self->height() / 2.0 - 1, self->height() / 2.0 - 1);
                paintLine(p, homeMirrored(self, QRectF(44, 0, self->width() - 52, self->height())), name,
                    homeText(d.text, 13, 600));
            },
            [launch, tool] { launch(tool); });
        chip->setObjectName(QStringLiteral("cmd-chip"));
        chip->setProperty("toolId", toString(id));
        // The colour has no effect on the measurement, so black stands in. The 64 is made of 44
        // before the text, 12 of slack and 8 after it: a name 80.3 wide gives a chip of 81 + 64 =
        // 145, whose text box runs from 44 to 137.
        const QFontMetricsF m(homeText(Qt::black, 13, 600).font());
        const QSize size(int(std::ceil(m.horizontalAdvance(name))) + 64, 42);
        chip->setFixedSize(size);
        chip->setPreferredSize(size);
        auto* badge = new ToolIconBadge(toolKitIcon(tool), tool.category, 30);
        badge->resize(30, 30);
        chip->placeLeading(badge, 6);
        wrap->addWidget(chip);
    }
    column->addWidget(wrap);
    return box;
}

QWidget* noMatches(const AppLocalizations& l10n)
{
    KitLabel* none = homeLabel(
        l10n.homeCmdNone(), [](const DesktopPalette& d) { return homeText(d.muted, 14); }, 3);
    none->setObjectName(QStringLiteral("cmd-none"));
    return none;
}

// Turns any failure of the library into an empty list, so a broken library merely leaves the
// recent files out instead of throwing into the screen. The coroutine keeps only the raw pointer,
// so the service must live until the task ends.
QCoro::Task<QList<LibraryEntry>> listOrNothing(LibraryService* library)
{
    try {
        auto result = co_await library->list();
        co_return result;
    } catch (...) {
        co_return QList<LibraryEntry>{};
    }
}

// A failed picker gives the same empty result as one that returns no file, and browse() then
// leaves the current selection alone. The picker must live until the task ends.
QCoro::Task<std::optional<QString>> pickAny(PickerService* picker)
{
    try {
        auto result = co_await picker->anyFile();
        co_return result;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The icon for the band of a category's card. The return after the switch is reached only by
// values outside the enum.
KitIcon categoryKitIcon(ToolCategory category)
{
    switch (category) {
    case ToolCategory::images:
        return KitIcon::image;
    case ToolCategory::security:
        return KitIcon::lock;
    case ToolCategory::convert:
        return KitIcon::swap;
    case ToolCategory::sign:
        return KitIcon::document;
    case ToolCategory::scan:
        return KitIcon::search;
    case ToolCategory::pdf:
        return KitIcon::pdf;
    }
    return KitIcon::pdf;
}

} // namespace

// Returns the start and length of the first match within title, ignoring case and any spaces
// around the query: " pdf " in "Merge PDF" gives (6, 3). A blank query or one that does not occur
// gives nothing. A tool may be listed without its title containing the query, so callers must
// handle that case.
std::optional<std::pair<int, int>> commandHighlight(const QString& title, const QString& query)
{
    const QString q = query.trimmed();
    if (q.isEmpty()) {
        return std::nullopt;
    }
    const int at = title.indexOf(q, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return std::nullopt;
    }
    return std::make_pair(at, int(q.size()));
}

// Replaces the hook for all command screens, those already open included. An empty function makes
// openFiles() do nothing.
void CommandScreen::setOpenFiles(std::function<void(QWidget*)> open)
{
    openFilesHook() = std::move(open);
}

// Builds only what survives a rebuild: the frame, the search header and the empty scroll area. The
// content waits for start(), when the width that decides the layout is known.
CommandScreen::CommandScreen(CommandScreenOptions options, QWidget* parent)
    : QWidget(parent)
    , _category(options.category)
    , _query(options.query)
    , _selected(options.file)
{
    setObjectName(QStringLiteral("CommandScreen"));
    // Matters for the narrow layout, where the requested category starts with its group open. The
    // wide layout shows the same request by highlighting the card.
    if (_category) {
        _expanded.insert(*_category);
    }
    const auto l10n = catalogueOf(this);
    // The column is placed by hand: centred, at most 680 (narrow) or 1400 wide.
    _frame = new QWidget(this);
    auto* frame = kit::column(_frame, {16, 12, 16, 0}, 12);

    // The search header.
    _header = new QWidget;
    _header->setObjectName(QStringLiteral("cmd-search-header"));
    auto* header = kit::row(_header, {}, 12);
    auto* box = new Card(false, 14);
    box->setObjectName(QStringLiteral("cmd-search-box"));
    // The 3 at the bottom matches the strip that the card leaves for its shadow, so the field is
    // centred in the visible box.
    auto* boxRow = kit::row(box, {16, 0, 16, 3});
    auto* prompt = new KitLabel(QString(), [](const QWidget* w) { return homeText(homePalette(w).text, 20, 800); });
    prompt->setObjectName(QStringLiteral("cmd-prompt"));
    prompt->setText(QApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("‹") : QStringLiteral("›"));
    boxRow->addWidget(prompt);
    _search = new QLineEdit(_query);
    _search->setObjectName(QStringLiteral("cmd-search-field"));
    _search->setPlaceholderText(l10n->homeCmdHint());
    _search->setFrame(false);
    _search->setFont(homeText(Qt::black, 16, 500).font());
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    boxRow->addWidget(_search, 1);
    header->addWidget(box, 1);
    auto* close = new RoundIconButton(KitIcon::close, l10n->homeCmdClose(), [this] { popPageIfCurrent(this); });
    close->setObjectName(QStringLiteral("cmd-close"));
    header->addWidget(close);
    frame->addWidget(_header);
    // textEdited is emitted for the user's typing and not for text set by code. Typing also gives
    // up a category scroll that is still waiting, so the view does not jump while results are
    // being read.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        _categoryPending = false;
        _query = text;
        rebuild();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] { submit(); });

    _scroll = homeScrollArea(nullptr);
    // A bar that is always shown keeps the viewport width the same for short and long content, so
    // filtering the list does not shift its columns.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    frame->addWidget(_scroll, 1);
    // New content reaches its full height only after rebuild() has returned, possibly in several
    // steps, so the scroll position is restored here. With an offset of 500 waiting, a range up to
    // 300 moves to 300 and keeps waiting, and a later range up to 800 moves to 500 and clears it.
    // A waiting category scroll takes precedence.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (_categoryPending) {
            scrollToCategory();
        } else if (_pendingOffset) {
            _scroll->verticalScrollBar()->setValue(std::min(*_pendingOffset, max));
            if (max >= *_pendingOffset) {
                _pendingOffset.reset();
            }
        }
    });
}

// Computed afresh on each call. The result lists and submit() both use it, so Enter opens the tool
// in the row that carries the Enter badge.
QList<AppTool> CommandScreen::matches() const
{
    return searchTools(availableFrom(), _query);
}

// Only the first show starts the screen. Being hidden and shown again keeps the query, the
// selection and the scroll position.
void CommandScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        start();
    }
}

// The order matters: _started must be set first, since rebuild() returns at once without it, and
// _wide and _columns must be known before the first build. The recent files arrive later and cause
// a second build.
void CommandScreen::start()
{
    _started = true;
    _wide = width() >= wideFrom;
    _columns = width() >= threeColumnsFrom ? 3 : 2;
    rebuild();
    loadRecent();
    // Focus is set from the event loop, once the show event has been dealt with. With _search as
    // the timer's context, the call is dropped if the field is deleted before then.
    QTimer::singleShot(0, _search, [this] { _search->setFocus(); });
    if (_category) {
        // After the first frame, and again as the content grows until the
        // card has its place.
        _categoryPending = true;
        QTimer::singleShot(0, this, [this] { scrollToCategory(); });
    }
}

// Places the frame by hand and rebuilds only when the kind of layout changes. In the wide layout a
// width of 1600 gives a frame of 1400 starting at 100; resizing further within the same layout
// only moves and stretches what is there.
void CommandScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideFrom;
    const int columns = width() >= threeColumnsFrom ? 3 : 2;
    const int column = std::min(width(), wide ? 1400 : 680);
    _frame->setGeometry((width() - column) / 2, 0, column, height());
    _header->setFixedHeight(wide ? 56 : 60);
    // The column count is compared only when the new layout is wide, since the narrow list ignores
    // it. Before start() nothing is recorded, because start() reads the width itself.
    if (_started && (wide != _wide || (wide && columns != _columns))) {
        _wide = wide;
        _columns = columns;
        rebuild();
    }
}

void CommandScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), homePalette(this).base);
}

// Runs without blocking the screen, which is already on view without recent files. With this as
// the context, the result is dropped if the screen is deleted before the list arrives.
void CommandScreen::loadRecent()
{
    LibraryService* library = AppScope::of(this).library();
    QCoro::connect(listOrNothing(library), this, [this](QList<LibraryEntry> entries) {
        // mid() copes with shorter lists, so this keeps the first three entries, or as many as
        // there are, in the order the library returned them.
        _recentFiles = entries.mid(0, 3);
        rebuild();
    });
}

// Opens the best match on Enter. A blank query shows no result list, so there is no first row to
// open, and a query without matches also does nothing.
void CommandScreen::submit()
{
    if (_query.trimmed().isEmpty()) {
        return;
    }
    const QList<AppTool> found = matches();
    if (!found.isEmpty()) {
        launch(found.first());
    }
}

// Opens the tool with the selected file, or with none when nothing is selected. The screen is
// passed as a QPointer, which becomes null if it is deleted while the task runs. The empty
// continuation means nothing here waits for the outcome.
void CommandScreen::launch(const AppTool& tool)
{
    QCoro::connect(openTool(QPointer<QWidget>(this), tool.id, _selected), this, [] {});
}

// At most one file is selected. Clicking the selected file clears it and clicking another replaces
// it: with A selected, a click on B selects B, and a second click on B leaves none.
void CommandScreen::toggleFile(const QString& file)
{
    _categoryPending = false;
    if (_selected && *_selected == file) {
        _selected.reset();
    } else {
        _selected = file;
    }
    rebuild();
}

// Groups open and close independently, so several can be open at once. The set is kept while a
// query hides the groups, so they come back as they were when the query is cleared.
void CommandScreen::toggleGroup(ToolCategory category)
{
    _categoryPending = false;
    if (_expanded.contains(category)) {
        _expanded.remove(category);
    } else {
        _expanded.insert(category);
    }
    rebuild();
}

// Lets the user select a file from outside the recent ones. It is stored in the same member as a
// clicked card, so it replaces that choice and launch() treats both alike. Without a result the
// earlier selection stays.
void CommandScreen::browse()
{
    PickerService* picker = AppScope::of(this).picker();
    QCoro::connect(pickAny(picker), this, [this](std::optional<QString> file) {
        if (file) {
            _selected = *file;
            rebuild();
        }
    });
}

void CommandScreen::openFiles()
{
    if (openFilesHook()) {
        openFilesHook()(this);
    }
}

// Rebuilds everything below the search header from the current members. The header is left alone,
// so the field keeps its focus and cursor while the user types. Before start() this does nothing,
// as the layout has not been chosen yet.
void CommandScreen::rebuild()
{
    if (!_started) {
        return;
    }
    // The offset stays where it was once the new content is laid out.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Zero needs no restoring, because new content starts at the top.
    _pendingOffset = scrolled > 0 ? std::optional<int>(scrolled) : std::nullopt;
    // A fresh content widget each time; the old one goes after the click
    // that asked for the rebuild has returned.
    if (QWidget* old = _scroll->takeWidget()) {
        // setWidget() would delete the content still in place at once, together with the button
        // whose click may be running, so it is taken out first. It is hidden because it lives on
        // until the event loop deletes it.
        old->hide();
        old->deleteLater();
    }
    // The map points into the content that is about to go. buildWide() fills it again through
    // categoryCard(); the narrow layout leaves it empty.
    _cards.clear();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("cmd-content"));
    auto* list = kit::column(content, {2, 4, 8, 24}, _wide ? 18 : 6);
    if (_wide) {
        buildWide(list, _columns);
    } else {
        buildNarrow(list);
    }
    list->addStretch(1);
    // The content gets its layout and children before it is handed over, as QScrollArea needs to
    // size it properly.
    _scroll->setWidget(content);
    // Has to follow setWidget(), which turns the automatic background on. With it off, the content
    // does not paint its own background over the screen's.
    content->setAutoFillBackground(false);
    emit rebuilt();
}

// The card for choosing a file before a tool. It only reflects _selected: the hint names the
// chosen file and the matching recent card is drawn selected. Both handlers change the member and
// rebuild, which replaces this card too.
QWidget* CommandScreen::startFromFile()
{
    const auto l10n = catalogueOf(this);
    auto* card = new Card(false, 18);
    card->setObjectName(QStringLiteral("start-from-file"));
    auto* column = kit::column(card, {18, 16, 21, 19}, 10);
    KitLabel* heading
        = homeLabel(l10n->cmdStartFromFile(), [](const DesktopPalette& d) { return homeText(d.text, 17, 800); });
    column->addWidget(heading);
    const QString hint
        = _selected ? l10n->cmdStartFromFileChosen(QFileInfo(*_selected).fileName()) : l10n->cmdStartFromFileHint();
    KitLabel* hintLabel = homeLabel(
        hint, [](const DesktopPalette& d) { return homeText(d.muted, 13); }, 3);
    hintLabel->setObjectName(QStringLiteral("cmd-start-hint"));
    column->addWidget(hintLabel);
    if (!_recentFiles.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // With any recent file there are always three places of equal stretch, filled with empty
        // widgets where needed, so a single file takes a third of the row instead of all of it.
        for (int i = 0; i < 3; ++i) {
            if (i < _recentFiles.size()) {
                const LibraryEntry& entry = _recentFiles[i];
                const QString path = entry.file.file;
                row->addWidget(
                    slip(entry, _selected && *_selected == path, false, *l10n, [this, path] { toggleFile(path); }), 1);
            } else {
                auto* empty = new QWidget;
                empty->setObjectName(QStringLiteral("cmd-slip-empty"));
                row->addWidget(empty, 1);
            }
        }
        column->addLayout(row);
    }
    auto* browseButton = new QPushButton(kit::asWritten(l10n->uiBrowseDevice()));
    browseButton->setObjectName(QStringLiteral("start-browse"));
    browseButton->setCursor(Qt::PointingHandCursor);
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    column->addWidget(browseButton, 0, Qt::AlignLeading);
    return card;
}

// Shows one of two lists. With a query there are only the matching tools; without one come the
// file card, the chips, the category groups and the library row. Spaces alone count as no query.
void CommandScreen::buildNarrow(QVBoxLayout* list)
{
    const auto l10n = catalogueOf(this);
    auto launcher = [this](const AppTool& tool) { launch(tool); };
    if (!_query.trimmed().isEmpty()) {
        list->addWidget(monoHeading(this, l10n->homeCmdTools()));
        const QList<AppTool> found = matches();
        if (found.isEmpty()) {
            list->addWidget(noMatches(*l10n));
        }
        for (int i = 0; i < found.size(); ++i) {
            const AppTool tool = found[i];
            // Only the first result gets the highlighted look and the Enter badge, in line with
            // what submit() opens.
            list->addWidget(toolRow(tool, _query, i == 0, *l10n, [this, tool] { launch(tool); }));
        }
        return;
    }
    list->addWidget(startFromFile());
    AppServices& services = AppScope::of(this);
    list->addWidget(chips(l10n->cmdPopular(), availableToolIds(ToolUsageService::shownDefaults()), *l10n, launcher));
    // At most six recently used tools are shown. The heading is left out along with the chips when
    // there are none.
    const QList<ToolId> recent = services.toolUsage()->recent();
    if (!recent.isEmpty()) {
        list->addWidget(chips(l10n->cmdRecentlyUsed(), recent.mid(0, 6), *l10n, launcher));
    }
    list->addSpacing(8);
    list->addWidget(monoHeading(this, l10n->homeCmdBrowseAll()));
    for (ToolCategory category : offeredToolCategories()) {
        const QList<AppTool> tools = offeredToolsIn(category);
        const bool open = _expanded.contains(category);
        list->addWidget(groupRow(groupName(category, *l10n), groupHint(category, *l10n),
            l10n->appBenchToolsCount(int(tools.size())), open, *l10n, [this, category] { toggleGroup(category); }));
        if (open) {
            for (const AppTool& tool : tools) {
                // Rows inside a group get an empty query and are never marked first, so they carry
                // neither a highlight nor an Enter badge.
                list->addWidget(toolRow(tool, QString(), false, *l10n, [this, tool] { launch(tool); }));
            }
        }
    }
    list->addWidget(groupRow(
        l10n->photoSourceFiles(), l10n->homeCmdFilesHint(), std::nullopt, false, *l10n, [this] { openFiles(); }));
}

// Builds one category card for the wide layout, with its tools in one inner column or, when inner
// is 2, in two. It also records the card in _cards, so each category should be built once per
// rebuild.
QWidget* CommandScreen::categoryCard(ToolCategory category, int inner)
{
    const auto l10n = catalogueOf(this);
    const QList<AppTool> tools = offeredToolsIn(category);
    // Comparing the optional with a plain value is false when it is empty, so without a requested
    // category no card is highlighted.
    const bool highlighted = _category == category;
    auto* card = new Card(highlighted, highlighted ? 14 : 16);
    card->setObjectName(QStringLiteral("cmd-card-") + toString(category));
    card->setAccessibleName(groupName(category, *l10n));
    // The margins are the border width, 2 or 4, with 3 more at the right and bottom for the
    // shadow. They keep the coloured band inside the border drawn by Card.
    auto* column =
        kit::column(card, {highlighted ? 4 : 2, highlighted ? 4 : 2, highlighted ? 7 : 5, highlighted ? 7 : 5}, 0);
    const QString name = groupName(category, *l10n);
    const QString count = kit::upperCased(this, l10n->appBenchToolsCount(int(tools.size())));
    // 2 less than the card's own radius in both cases, so the band's corners follow the inner side
    // of the border.
    const double radius = highlighted ? 12 : 14;
    auto* band = new HomeButton(name,
        [category, name, count, radius](HomeButton* self, QPainter& p, bool) {
            QPainterPath top;
            // The shape reaches one radius below the widget and the clip cuts that part off, which
            // leaves round corners at the top only. With a radius of 14 the shape is 60 high in a
            // band of 46, so its lower corners fall outside.
            top.addRoundedRect(QRectF(self->rect()).adjusted(0, 0, 0, radius), radius, radius);
            p.setClipRect(self->rect());
            p.fillPath(top, toolCategoryColor(category, CategoryShade::bright));
            p.fillRect(QRectF(0, self->height() - 2, self->width(), 2), QColor(0x111111));
            // The ink is the same in light and dark themes, since it is drawn on the category's
            // bright colour and not on the panel.
            const QColor ink(0x111111);
            paintKitIcon(
                p, categoryKitIcon(category), homeMirrored(self, QRectF(14, self->height() / 2.0 - 11, 22, 22)), ink);
            const TextStyle nameStyle = homeText(ink, 16, 800);
            const double nameW = kit::textWidth(nameStyle, name) + 4;
            // The name ends at width - 106 at the latest, 2 before the count begins at width -
            // 104. In a band 400 wide that is 294 and 296.
            paintLine(p, homeMirrored(self, QRectF(44, 0, std::min(nameW, self->width() - 150.0), self->height())),
                name, nameStyle);
            MonoStyleOptions o;
            o.size = 10;
            o.color = ink;
            paintLine(p, homeMirrored(self, QRectF(self->width() - 104, 0, 92, self->height())), count,
                monoStyle(self, o), Qt::AlignTrailing | Qt::AlignVCenter);
        },
        {});
    // The band is a HomeButton for its painting and its accessible name only. It has no action, so
    // it lets the mouse through and shows no hover.
    band->setAttribute(Qt::WA_TransparentForMouseEvents);
    band->setFixedHeight(46);
    column->addWidget(band);
    auto* rows = new QHBoxLayout;
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(8);
    // The first inner column takes the odd tool: 7 tools give ceil(3.5) = 4 on the left and 3 on
    // the right. Dividing by 2.0 matters, as whole-number division would round down before ceil()
    // sees the value.
    const int split = inner == 2 ? int(std::ceil(tools.size() / 2.0)) : int(tools.size());
    for (int part = 0; part < inner; ++part) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        const int from = part == 0 ? 0 : split;
        const int to = part == 0 ? split : int(tools.size());
        for (int i = from; i < to; ++i) {
            const AppTool tool = tools[i];
            const QString title = tool.title(*l10n);
            auto* row = new HomeButton(
                title,
                [title](HomeButton* self, QPainter& p, bool hovered) {
                    const DesktopPalette& d = homePalette(self);
                    if (hovered) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(d.hover);
                        p.drawRoundedRect(QRectF(self->rect()), 8, 8);
                    }
                    paintLine(p, homeMirrored(self, QRectF(48, 0, self->width() - 56, self->height())), title,
                        homeText(d.text, 13.5, 600));
                },
                [this, tool] { launch(tool); });
            row->setObjectName(QStringLiteral("cmd-compact-row"));
            row->setProperty("toolId", toString(tool.id));
            // The compact row has no room for the subtitle that toolRow() prints, so it is offered
            // as a tooltip.
            kit::setToolTipText(row, tool.subtitle(*l10n));
            row->setFixedHeight(44);
            auto* badge = new ToolIconBadge(toolKitIcon(tool), tool.category, 32);
            badge->resize(32, 32);
            row->placeLeading(badge, 6);
            col->addWidget(row);
        }
        // Keeps the rows at the top when the other inner column is longer.
        col->addStretch(1);
        rows->addLayout(col, 1);
    }
    column->addLayout(rows);
    _cards.insert(category, card);
    return card;
}

// The whole card is one button, so it paints the card look itself through paintCard() instead of
// sitting inside a Card. It leads to the same place as the library row of the narrow layout.
QWidget* CommandScreen::filesCard()
{
    const auto l10n = catalogueOf(this);
    const QString title = l10n->photoSourceFiles();
    const QString hint = l10n->homeCmdFilesHint();
    auto* card = new HomeButton(
        l10n->homeCmdRowSemantics(title, hint),
        [title, hint](HomeButton* self, QPainter& p, bool) {
            paintCard(self, p, false, 16);
            const DesktopPalette& d = homePalette(self);
            paintKitIcon(p, KitIcon::file, homeMirrored(self, QRectF(18, self->height() / 2.0 - 14, 26, 26)), d.text);
            paintLine(p, homeMirrored(self, QRectF(56, 14, self->width() - 110, 22)), title, homeText(d.text, 16, 800));
            paintLine(p, homeMirrored(self, QRectF(56, 36, self->width() - 110, 18)), hint, homeText(d.muted, 13));
            paintChevron(p, homeMirrored(self, QRectF(self->width() - 44, self->height() / 2.0 - 13, 24, 24)), d.muted,
                homeRightToLeft(self) ? 3 : 2);
        },
        [this] { openFiles(); });
    card->setObjectName(QStringLiteral("cmd-files-card"));
    card->setFixedHeight(72);
    return card;
}

// The row of recent files stays on top in both modes, so a file can still be chosen while
// searching. Below it comes either the grid of matches or the board of category cards.
void CommandScreen::buildWide(QVBoxLayout* list, int columns)
{
    const auto l10n = catalogueOf(this);
    if (!_recentFiles.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(monoHeading(this, l10n->homeCmdApplyTo()));
        for (const LibraryEntry& entry : _recentFiles) {
            const QString path = entry.file.file;
            HomeButton* s
                = slip(entry, _selected && *_selected == path, true, *l10n, [this, path] { toggleFile(path); });
            s->setFixedWidth(190);
            row->addWidget(s);
        }
        row->addStretch(1);
        list->addLayout(row);
    }
    if (!_query.trimmed().isEmpty()) {
        list->addWidget(monoHeading(this, l10n->homeCmdTools()));
        const QList<AppTool> found = matches();
        if (found.isEmpty()) {
            list->addWidget(noMatches(*l10n));
            return;
        }
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(0);
        for (int i = 0; i < found.size(); ++i) {
            const AppTool tool = found[i];
            HomeButton* row = toolRow(tool, _query, i == 0, *l10n, [this, tool] { launch(tool); });
            // A row of 86 and the spacing of 6 set below make a step of 92 from one row to the
            // next.
            row->setFixedHeight(92 - 6);
            // Fills the grid row by row: with three columns the fifth match, i = 4, lands in row
            // 1, column 1.
            grid->addWidget(row, i / columns, i % columns);
        }
        for (int c = 0; c < columns; ++c) {
            // Equal stretch also holds the width of columns that have no row in them, so a single
            // match does not spread over the whole grid.
            grid->setColumnStretch(c, 1);
        }
        grid->setVerticalSpacing(6);
        list->addLayout(grid);
        return;
    }
    // The same offeredToolsIn() that fills the cards supplies the counts, so the weights follow
    // what is shown. The result must be stored before stackOf() runs, which reads it from the
    // member.
    _board = packCategoryBoard(
        columns, offeredToolCategories(), [](ToolCategory c) { return int(offeredToolsIn(c).size()); });
    // Builds the cards of one column, with the library card last where the board put it. Each call
    // makes new widgets, so it is called once per column, and column must be below the board's
    // column count.
    auto stackOf = [this](int column) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(18);
        for (ToolCategory c : _board.stacks[column]) {
            stack->addWidget(categoryCard(c, 1));
        }
        if (_board.filesColumn == column) {
            stack->addWidget(filesCard());
        }
        stack->addStretch(1);
        return stack;
    };
    QWidget* pdf = categoryCard(ToolCategory::pdf, 2);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(18);
    lower->addLayout(stackOf(0), 1);
    lower->addLayout(stackOf(1), 1);
    auto* left = new QVBoxLayout;
    left->setSpacing(18);
    left->addWidget(pdf);
    left->addLayout(lower);
    if (columns == 3) {
        auto* areas = new QHBoxLayout;
        areas->setSpacing(18);
        // Keeps the PDF card and the two stacks under it at the top when the third column is
        // taller.
        left->addStretch(1);
        // The left part holds two columns and so gets twice the stretch of the third: of 1218,
        // less the gap of 18, it takes 800 and the third column 400.
        areas->addLayout(left, 2);
        areas->addLayout(stackOf(2), 1);
        list->addLayout(areas);
    } else {
        list->addLayout(left);
    }
}

// Called from the event loop after start() and again on each change of the scroll range, until it
// either succeeds or finds no card to go to. Returning early leaves _categoryPending set, so the
// next range change tries again.
void CommandScreen::scrollToCategory()
{
    QWidget* card = _category ? cardOf(*_category) : nullptr;
    if (!card) {
        _categoryPending = false;
        return;
    }
    QWidget* content = _scroll->widget();
    const int top = card->mapTo(content, QPoint(0, 0)).y();
    // The content has a margin of 4 at the top, so a position of 0 means the card has not been
    // placed. The height test catches content that has not yet grown around the card.
    if (!card->isVisible() || top <= 0 || content->height() < top + card->height()) {
        return; // not laid out yet
    }
    // Places the card a twentieth of the spare height below the top edge. With a viewport of 800,
    // a card of 300 and a top of 1000, room is 500 and the target 1000 - 25 = 975. A card taller
    // than the viewport makes room negative, which moves the target slightly past its top.
    const int room = _scroll->viewport()->height() - card->height();
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int target = std::max(0, top - int(0.05 * room));
    bar->setValue(std::min(target, bar->maximum()));
    // An offset saved by rebuild() would otherwise pull the view back at the next range change.
    _pendingOffset.reset();
    // With a target of 975 and a range that ends at 700, the view waits at 700 and the request
    // stays open until the content has grown enough.
    if (target <= bar->maximum()) {
        _categoryPending = false;
    }
}

// Each call makes a new screen, so no query or selection carries over from an earlier visit except
// what options brings.
Route* commandScreenRoute(CommandScreenOptions options)
{
    return new Route(QStringLiteral("/command"), new CommandScreen(std::move(options)));
}

} // namespace orvel
