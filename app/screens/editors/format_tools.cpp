/*
 * Builds the formatting tools of the text editor, either as a bar of two sideways-scrolling rows
 * or as a scrolling side panel. The constructor picks the arrangement and creates the controls
 * from the FormatToolActions it is given: format decides what is selected and enabled, and the
 * callbacks are copied into the click handlers. Both arrangements share styleMenu, formatButtons
 * and the choice tables, so a style or alignment is described in one place. Menus are filled
 * afresh at each press, and presses only run callbacks; the buttons do not change their own
 * selected state.
 */
#include "screens/editors/format_tools.h"

#include "ui/catalogue_of.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <optional>

namespace orvel {

namespace {

constexpr int toolHeight = 44;
constexpr int rowSpacing = 6;

// The four styles in the menu's order, with their keys and names.
struct StyleChoice {
    ParaStyle style;
    const char* key;
    QString (AppLocalizations::*label)() const;
};
// The labels are pointers to catalogue methods, called on the catalogue at hand as
// (l10n.*choice.label)(), so the table itself does not depend on the language. The order here is
// the order of the menu entries.
const StyleChoice styleChoices[] = {
    {ParaStyle::title, "style-title", &AppLocalizations::editStyleTitle},
    {ParaStyle::heading1, "style-heading1", &AppLocalizations::editStyleHeading1},
    {ParaStyle::heading2, "style-heading2", &AppLocalizations::editStyleHeading2},
    {ParaStyle::body, "style-body", &AppLocalizations::editStyleBody},
};

// The four alignments in the tools' order. Start and end are drawn for a
// left-to-right line; the glyphs mirror with the layout, so start shows
// align-right in a right-to-left window.
struct AlignChoice {
    ParaAlign align;
    const char* key;
    KitIcon icon;
    QString (AppLocalizations::*label)() const;
};
// The bar's menu and the panel's row both walk this table, so its order, keys and labels hold for
// both.
const AlignChoice alignChoices[] = {
    {ParaAlign::start, "align-start", KitIcon::alignStart, &AppLocalizations::editAlignStart},
    {ParaAlign::center, "align-center", KitIcon::alignCenter, &AppLocalizations::editAlignCenter},
    {ParaAlign::end, "align-end", KitIcon::alignEnd, &AppLocalizations::editAlignEnd},
    {ParaAlign::justify, "align-justify", KitIcon::alignJustify, &AppLocalizations::editAlignJustify},
};

// The search result is used without a check against the end, so each ParaStyle value that can
// reach this needs a row in the table. The same holds for ParaAlign below.
const StyleChoice& choiceOf(ParaStyle style)
{
    return *std::find_if(std::begin(styleChoices), std::end(styleChoices),
                         [style](const StyleChoice& c) { return c.style == style; });
}

const AlignChoice& choiceOf(ParaAlign align)
{
    return *std::find_if(std::begin(alignChoices), std::end(alignChoices),
                         [align](const AlignChoice& c) { return c.align == align; });
}

QString colourKey(std::uint32_t argb)
{
    // The mask drops the alpha and the padding keeps six digits: 0xFF00AB12 becomes
    // "color-00ab12".
    return QStringLiteral("color-%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// A kit glyph as an icon of a Qt control, painted when shown: it takes the
// ink of the context's theme (muted while disabled) and its direction.
class KitGlyphEngine : public QIconEngine {
public:
    // The context is held weakly because copies of the icon can outlive the widget; the direction
    // then falls back to left-to-right.
    KitGlyphEngine(KitIcon icon, const QWidget* context) : _icon(icon), _context(context) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const OrvelColors& c = kit::colorsFor(_context);
        const bool rtl = _context ? _context->layoutDirection() == Qt::RightToLeft : false;
        paintKitIcon(*painter, _icon, rect, mode == QIcon::Disabled ? c.inkMuted : c.ink, rtl);
    }
    // Goes through paint on a transparent ground, so a control that asks for a pixmap gets the
    // same glyph and ink as one that paints directly.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    // QIcon clones its engine when a shared copy has to be changed; the clone keeps the context,
    // or it would lose theme and direction.
    QIconEngine* clone() const override { return new KitGlyphEngine(_icon, _context); }

private:
    KitIcon _icon;
    QPointer<const QWidget> _context;
};

QIcon glyphIcon(KitIcon icon, const QWidget* context)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new KitGlyphEngine(icon, context));
}

// What a tool button shows, from the start side: an icon, a text in its own
// weight, slant and underline (with a bar in a colour under it), and a
// drop-down arrow.
struct ToolContent {
    KitIcon icon = KitIcon::none;
    QString text;
    int weight = 500;
    bool italic = false;
    bool underline = false;
    bool mono = false;
    double size = 15;
    std::optional<QColor> bar;
    bool dropDown = false;
};

// The rounded button of every tool, 44 high: selected ones are drawn
// inverted (accent content on a dark fill), disabled ones muted. One button
// for accessibility, named by its tooltip, with its selected state.
class ToolButton : public QAbstractButton {
public:
    ToolButton(ToolContent content, const QString& tip, const QString& key, int width, bool selected,
               std::function<void()> action, std::optional<bool> enabled = std::nullopt)
        : _content(std::move(content))
    {
        setObjectName(key);
        kit::setToolTipText(this, tip);
        setAccessibleName(tip);
        // Checkable has to come before setChecked, which Qt ignores on a button that is not
        // checkable.
        setCheckable(true);
        setChecked(selected);
        setFixedSize(width, toolHeight);
        // A press must not take the keyboard focus away from the text being edited.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Repainted as the mouse comes and goes, for the hover fill.
        setAttribute(Qt::WA_Hover);
        // An explicit value wins; without one the button is enabled exactly when it has an action.
        // The drop-down buttons depend on this, as they pass an empty action and connect their own
        // handler.
        setEnabled(enabled.value_or(bool(action)));
        if (action) {
            connect(this, &QAbstractButton::clicked, this, [action] { action(); });
        }
    }

    // The font the text is drawn in.
    QFont textFont() const
    {
        // Both paintEvent's measuring and its drawing use this font, so the elided text fits the
        // slot worked out for it. Monospaced text keeps the kit's size of 12 and ignores the
        // content's size.
        TextStyle style =
            _content.mono ? kit::mono(this, std::nullopt, 12, 0.6, _content.weight) : kit::bodyStyle(this);
        style.size = _content.mono ? style.size : _content.size;
        style.weight = _content.weight;
        style.italic = _content.italic;
        QFont font = kit::fontOf(style, _content.text);
        font.setUnderline(_content.underline);
        return font;
    }

protected:
    // The tools show the state they were built with; a press runs the action only.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        const bool selected = isChecked();
        const bool on = isEnabled();
        // Selection outranks hover, and a disabled button shows no hover. For the ink the order
        // differs: disabled comes first, so a selected but disabled tool has muted content on the
        // dark fill.
        const QColor fill = selected ? c.inverse : (on && underMouse() ? c.surfaceMuted : c.surface);
        const QColor ink = !on ? c.inkMuted : selected ? c.accent : c.ink;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        kit::paintBox(p, box, kit::radius(this, 10), fill, on ? c.stroke : c.divider, kit::borderWidth(this, 1.5));

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QFont font = textFont();
        const QFontMetricsF metrics(font);
        const double iconSide = 20;
        const double arrowSide = 16;
        const double gap = 4;
        // Leaves 6 at each side for the content.
        const double room = width() - 12;
        double fixed = 0;
        fixed += _content.icon != KitIcon::none ? iconSide : 0;
        fixed += _content.dropDown ? arrowSide : 0;
        // There is one gap fewer than there are parts, and the max covers a button with none. A
        // text with an arrow needs 16 + 4 = 20 besides the text, so on a button 112 wide the text
        // may take 100 - 20 = 80 before it is elided.
        const int parts = int(_content.icon != KitIcon::none) + int(!_content.text.isEmpty()) + int(_content.dropDown);
        fixed += std::max(0, parts - 1) * gap;
        const QString text = metrics.elidedText(_content.text, Qt::ElideRight, std::max(0.0, room - fixed));
        const double textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
        const double total = fixed + textWidth;
        // Laid out from the start side; a right-to-left window reads it from the right.
        double x = (width() - total) / 2;
        // Gives the next slot from the start side and moves x on, so the parts must be placed in
        // reading order. With width 112 and text 40 wide, total is 60 and x starts at 26: the text
        // begins at 26 and the arrow at 70. Right-to-left, the same steps put the text at 46 and
        // the arrow at 26.
        const auto place = [&](double w) {
            const QRectF slot(rtl ? width() - x - w : x, 0, w, height());
            x += w + gap;
            return slot;
        };
        if (_content.icon != KitIcon::none) {
            const QRectF slot = place(iconSide);
            paintKitIcon(p, _content.icon, QRectF(slot.x(), (height() - iconSide) / 2, iconSide, iconSide), ink, rtl);
        }
        if (!text.isEmpty()) {
            const QRectF slot = place(textWidth);
            p.setFont(font);
            p.setPen(ink);
            // Lifts the letter a little to make room for the colour bar beneath it.
            const double shift = _content.bar ? -3 : 0;
            p.drawText(slot.translated(0, shift), Qt::AlignCenter, text);
            if (_content.bar) {
                // Centred under the letter and placed by the font's ascent: at height 44 and
                // ascent 16 its top is at 22 + 8 + 1 = 31.
                const QRectF bar(slot.center().x() - 8, height() / 2.0 + metrics.ascent() / 2 + 1, 16, 4);
                p.fillRect(bar, on ? *_content.bar : c.inkMuted);
            }
        }
        if (_content.dropDown) {
            const QRectF slot = place(arrowSide);
            paintKitIcon(p, KitIcon::arrowDropDown, QRectF(slot.x(), (height() - arrowSide) / 2, arrowSide, arrowSide),
                         ink, rtl);
        }
    }

private:
    ToolContent _content;
};

// A round colour to choose; the chosen one carries a thicker accent ring.
class Swatch : public QAbstractButton {
public:
    // dim affects only the opacity; whether the swatch takes clicks depends on the action alone. A
    // caller that wants both effects passes dim together with an empty action.
    Swatch(std::uint32_t argb, bool chosen, bool dim, const QString& tip, std::function<void()> action)
        : _colour(QColor::fromRgba(QRgb(argb))), _chosen(chosen), _dim(dim)
    {
        setObjectName(colourKey(argb));
        kit::setToolTipText(this, tip);
        setAccessibleName(tip);
        setFixedSize(30, 30);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setEnabled(bool(action));
        if (action) {
            connect(this, &QAbstractButton::clicked, this, [action] { action(); });
        }
    }
    bool chosen() const { return _chosen; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(_dim ? 0.4 : 1.0);
        const OrvelColors& c = kit::colorsFor(this);
        const double ring = _chosen ? 3 : 1;
        // The pen straddles the ellipse, so half the ring is added to the inset. A ring of 3 gives
        // an inset of 2.5 and a ring of 1 gives 1.5; in both cases the outer edge stays 1 inside
        // the widget, and the chosen ring grows inwards.
        const QRectF circle = QRectF(rect()).adjusted(ring / 2 + 1, ring / 2 + 1, -ring / 2 - 1, -ring / 2 - 1);
        p.setPen(QPen(_chosen ? c.accent : c.stroke, ring));
        p.setBrush(_colour);
        p.drawEllipse(circle);
    }

private:
    QColor _colour;
    bool _chosen;
    bool _dim;
};

// One row of the bar: a line of tools that scrolls sideways when the window
// is too narrow for it, and only then makes room for its scroll bar.
class ToolRow : public QScrollArea {
public:
    explicit ToolRow(const QList<QWidget*>& tools)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("FormatRow"));
        auto* row = kit::row(line, {}, rowSpacing);
        for (QWidget* tool : tools) {
            row->addWidget(tool);
        }
        // Takes up the spare width, so the tools stay together at the start side.
        row->addStretch(1);
        setWidget(line);
        viewport()->setAutoFillBackground(false);
        // Has to follow setWidget, which turns the background fill of its widget on; otherwise the
        // bar's surface colour would be covered.
        line->setAutoFillBackground(false);
        // Needs the line to be set already, as it reads the width the tools ask for.
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // Changing the height here can bring another resize, but the decision rests on the width
        // alone, so it comes out the same and the height settles.
        fit();
    }

private:
    void fit()
    {
        // The bar's first row needs 112 + 3 * 44 + 64 for its tools and 4 * 6 for the gaps, 332
        // together. Narrower than that, the row grows by the scroll bar's height so that the bar
        // does not cover the tools.
        const bool scrolls = widget()->minimumSizeHint().width() > width();
        setFixedHeight(toolHeight + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0));
    }
};

// A tool that drops down a menu under itself, filled anew at each press
// and removed when it closes; the menu's key is menuKey.
ToolButton* dropDownButton(ToolContent content, const QString& tip, const QString& key, int width, bool enabled,
                           const QString& menuKey, std::function<void(QMenu*, const AppLocalizations&)> fill)
{
    content.dropDown = true;
    // Never drawn as selected. The enabled state is passed on explicitly because the empty action
    // would otherwise disable the button.
    auto* button = new ToolButton(std::move(content), tip, key, width, false, {}, enabled);
    QPointer<ToolButton> guarded(button);
    QObject::connect(button, &QAbstractButton::clicked, button, [guarded, menuKey, fill] {
        if (!guarded) {
            return;
        }
        // Lives on the heap because popup returns at once while the menu stays open. Closing
        // deletes it, so nothing from an earlier press remains in the next menu; the button as
        // parent covers the case where the button goes first.
        auto* menu = new QMenu(guarded);
        menu->setObjectName(menuKey);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Must run before the corner is worked out, since the entries decide the menu's width.
        fill(menu, l10nOf(guarded));
        const bool rtl = guarded->layoutDirection() == Qt::RightToLeft;
        // Right-to-left, the right edges are lined up: under a button 64 wide, a menu 150 wide
        // starts at x = 64 - 150 = -86.
        const QPoint corner =
            rtl ? QPoint(guarded->width() - menu->sizeHint().width(), guarded->height()) : QPoint(0, guarded->height());
        menu->popup(guarded->mapToGlobal(corner));
    });
    return button;
}

} // namespace

FormatTools::FormatTools(FormatToolActions actions, Arrangement arrangement, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)), _arrangement(arrangement)
{
    setObjectName(arrangement == Arrangement::panel ? QStringLiteral("FormatPanel") : QStringLiteral("FormatBar"));
    auto* column = kit::column(this, {}, 0);
    // The builders read _actions and the parent, both set by now in the initialiser list.
    column->addWidget(arrangement == Arrangement::panel ? buildPanel() : buildBar());
    if (arrangement == Arrangement::panel) {
        // Only the panel has a width of its own; the bar takes the width its surroundings give it.
        setFixedWidth(panelWidth);
    }
}

void FormatTools::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const OrvelColors& c = kit::colorsFor(this);
    p.fillRect(rect(), c.surface);
    // The rule between the tools and the page: along the bar's top, along
    // the panel's start side.
    if (_arrangement == Arrangement::bar) {
        p.fillRect(QRectF(0, 0, width(), 1), c.divider);
    } else {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The start side is the left edge, or the last pixel column in a right-to-left layout.
        p.fillRect(QRectF(rtl ? width() - 1 : 0, 0, 1, height()), c.divider);
    }
}

namespace {

// The style menu's button and its menu of the four styles (the first three in bold).
QWidget* styleMenu(QWidget* context, const FormatToolActions& actions, int width)
{
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    const TextEditorState::FormatState& format = actions.format;
    ToolContent content;
    // With formatting off there is no paragraph style to name, so the button shows the body style
    // while disabled.
    content.text = (l10n.*choiceOf(format.on ? format.style : ParaStyle::body).label)();
    content.size = 14;
    // The menu is filled at some later press, so its handlers own a copy of the callback and keep
    // no reference to actions. The colour and alignment menus do the same.
    const auto apply = actions.style;
    return dropDownButton(content, l10n.editParagraphStyle(), QStringLiteral("style-menu"), width, format.on,
                          QStringLiteral("StyleMenu"), [apply](QMenu* menu, const AppLocalizations& l10n) {
                              for (const StyleChoice& choice : styleChoices) {
                                  const ParaStyle style = choice.style;
                                  QAction* entry = kit::addActionAsWritten(menu, (l10n.*choice.label)());
                                  entry->setObjectName(QString::fromLatin1(choice.key));
                                  QFont font = entry->font();
                                  font.setBold(style != ParaStyle::body);
                                  entry->setFont(font);
                                  // The menu is the context of the connection, so the handlers go
                                  // away with it when it closes.
                                  QObject::connect(entry, &QAction::triggered, menu, [apply, style] { apply(style); });
                              }
                          });
}

QList<QWidget*> formatButtons(const FormatToolActions& actions, const AppLocalizations& l10n)
{
    const TextEditorState::FormatState& format = actions.format;
    // The letters are the same in every language and show their own effect; the translated name is
    // in the tooltip, which also serves accessibility.
    ToolContent bold;
    bold.text = QStringLiteral("B");
    bold.weight = 900;
    ToolContent italic;
    italic.text = QStringLiteral("I");
    italic.italic = true;
    ToolContent underline;
    underline.text = QStringLiteral("U");
    underline.underline = true;
    // Selection is tied to format.on as well, so leftover flags are not shown while formatting is
    // off. Passing format.on as the enabled state keeps the buttons disabled then, even though
    // their actions exist.
    return {
        new ToolButton(bold, l10n.editBold(), QStringLiteral("format-bold"), toolHeight, format.on && format.bold,
                       actions.bold, format.on),
        new ToolButton(italic, l10n.editItalic(), QStringLiteral("format-italic"), toolHeight,
                       format.on && format.italic, actions.italic, format.on),
        new ToolButton(underline, l10n.editUnderline(), QStringLiteral("format-underline"), toolHeight,
                       format.on && format.underline, actions.underline, format.on),
    };
}

// The bar's colour button: a heavy "A" over a bar in the paragraph's colour,
// opening the seven swatches.
QWidget* colourMenu(const FormatToolActions& actions, const AppLocalizations& l10n)
{
    const TextEditorState::FormatState& format = actions.format;
    // A paragraph without a colour of its own counts as having the default one here, so the menu
    // rings the default swatch if the palette holds it. The panel instead rings only an explicit
    // colour.
    const std::uint32_t shown =
        format.on ? format.colorArgb.value_or(FormatTools::defaultColour) : FormatTools::defaultColour;
    ToolContent content;
    content.text = QStringLiteral("A");
    content.weight = 900;
    // The alpha is forced to full for the bar only. The swatches are compared with shown as it is,
    // alpha included, so a colour that differs from a palette entry in alpha alone is not ringed.
    content.bar = QColor::fromRgb(QRgb(shown | 0xFF000000u));
    const auto apply = actions.colour;
    return dropDownButton(content, l10n.editTextColor(), QStringLiteral("color-menu"), 64, format.on,
                          QStringLiteral("ColorMenu"), [apply, shown](QMenu* menu, const AppLocalizations& l10n) {
                              auto* swatches = new WrapRow(8, 8);
                              swatches->setContentsMargins(10, 6, 10, 6);
                              // Weak, because the menu deletes itself on closing.
                              QPointer<QMenu> open(menu);
                              for (std::uint32_t argb : TextEditorState::palette()) {
                                  swatches->addWidget(
                                      new Swatch(argb, argb == shown, false, l10n.editTextColor(), [open, apply, argb] {
                                          // A click on a widget inside a menu does not close the
                                          // menu as choosing an entry does, so it is closed by
                                          // hand. Its deletion is deferred to the event loop, so
                                          // this handler and its captured values are still there
                                          // for apply.
                                          if (open) {
                                              open->close();
                                          }
                                          apply(argb);
                                      }));
                              }
                              // The action belongs to the menu and takes over the swatches, so the
                              // whole popup is freed with the menu.
                              auto* entry = new QWidgetAction(menu);
                              entry->setDefaultWidget(swatches);
                              menu->addAction(entry);
                          });
}

// The bar's alignment button: the icon of the paragraph's alignment, opening
// the four alignments with their icons and names.
QWidget* alignMenu(const FormatToolActions& actions, const AppLocalizations& l10n)
{
    const TextEditorState::FormatState& format = actions.format;
    ToolContent content;
    // With formatting off the disabled button shows the start alignment. The icon is painted with
    // the layout direction, so no separate choice is needed for right-to-left.
    content.icon = choiceOf(format.on ? format.align : ParaAlign::start).icon;
    const auto apply = actions.align;
    return dropDownButton(content, l10n.editAlignment(), QStringLiteral("align-menu"), 64, format.on,
                          QStringLiteral("AlignMenu"), [apply](QMenu* menu, const AppLocalizations& l10n) {
                              for (const AlignChoice& choice : alignChoices) {
                                  const ParaAlign align = choice.align;
                                  QAction* entry = kit::addActionAsWritten(menu, (l10n.*choice.label)());
                                  entry->setObjectName(QString::fromLatin1(choice.key));
                                  // The menu is the context, so the glyphs take their ink and
                                  // direction from the menu they are shown in.
                                  entry->setIcon(glyphIcon(choice.icon, menu));
                                  QObject::connect(entry, &QAction::triggered, menu, [apply, align] { apply(align); });
                              }
                          });
}

// An outlined button with a kit glyph before its text.
QPushButton* outlinedButton(KitIcon icon, const QString& text, const QString& key, std::function<void()> action,
                            bool enabled)
{
    auto* button = new QPushButton(kit::asWritten(text));
    button->setObjectName(key);
    // The button must exist first, because the glyph reads theme and direction from it at each
    // paint.
    button->setIcon(glyphIcon(icon, button));
    button->setIconSize(QSize(18, 18));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(toolHeight);
    // Both conditions have to hold; passing true leaves the decision to the action, as each caller
    // in the panel does.
    button->setEnabled(enabled && bool(action));
    if (action) {
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    }
    return button;
}

MonoLabel* sectionTitle(const QString& text, const char* key)
{
    auto* title = new MonoLabel(text);
    title->setObjectName(QString::fromLatin1(key));
    return title;
}

} // namespace

QWidget* FormatTools::buildBar()
{
    // During construction the language is taken from the parent where there is one, and from this
    // widget otherwise.
    const auto catalogue = catalogueOf(parentWidget() ? parentWidget() : this);
    const AppLocalizations& l10n = *catalogue;
    auto* bar = new QWidget;
    auto* rows = kit::column(bar, {10, 8, 10, 8}, rowSpacing);
    // The first row changes the current paragraph or selection and is enabled by format.on
    // throughout.
    QList<QWidget*> first{styleMenu(this, _actions, 112)};
    first << formatButtons(_actions, l10n);
    first << colourMenu(_actions, l10n);
    ToolContent add;
    add.icon = KitIcon::add;
    ToolContent remove;
    remove.icon = KitIcon::trash;
    ToolContent find;
    find.icon = KitIcon::search;
    find.text = kit::upperCased(parentWidget() ? parentWidget() : this, l10n.editFind());
    // Chooses the kit's monospaced style in textFont, which goes with the capitals above.
    find.mono = true;
    find.weight = 700;
    // Apart from the alignment menu, these tools pass no enabled state, so each depends on its own
    // callback and can work while formatting is off.
    const QList<QWidget*> second{
        alignMenu(_actions, l10n),
        new ToolButton(add, l10n.editAddParagraph(), QStringLiteral("paragraph-add"), toolHeight, false, _actions.add),
        new ToolButton(remove, l10n.editDeleteParagraph(), QStringLiteral("paragraph-delete"), toolHeight, false,
                       _actions.remove),
        new ToolButton(find, l10n.editFindReplace(), QStringLiteral("editor-find"), 72, false, _actions.find),
    };
    // Each row is a scroll area of its own, so one can scroll while the other still fits.
    rows->addWidget(new ToolRow(first));
    rows->addWidget(new ToolRow(second));
    return bar;
}

QWidget* FormatTools::buildPanel()
{
    const QWidget* context = parentWidget() ? parentWidget() : this;
    const auto catalogue = catalogueOf(context);
    const AppLocalizations& l10n = *catalogue;
    const TextEditorState::FormatState& format = _actions.format;
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* panel = new QWidget;
    panel->setAutoFillBackground(false);
    auto* column = kit::column(panel, {20, 18, 20, 18}, 10);

    column->addWidget(new KitLabel(l10n.editFormatPanel(), [](const QWidget* w) { return kit::titleStyle(w); }));
    // Depends on editing and not on format.on: the hint is left out as soon as editing is
    // reported.
    if (!_actions.editing) {
        auto* hint = new KitLabel(
            l10n.editTapToEdit(),
            [](const QWidget* w) { return kit::smallStyle(w).withColor(kit::colorsFor(w).inkMuted); }, 3);
        hint->setObjectName(QStringLiteral("format-hint"));
        column->addWidget(hint);
    }

    column->addSpacing(6);
    column->addWidget(sectionTitle(l10n.editParagraphStyle(), "section-style"));
    column->addWidget(styleMenu(this, _actions, 200));
    auto* formats = new QWidget;
    auto* formatRow = kit::row(formats, {}, rowSpacing);
    // The buttons come without a parent; adding them to the row gives them one.
    for (QWidget* button : formatButtons(_actions, l10n)) {
        formatRow->addWidget(button);
    }
    formatRow->addStretch(1);
    column->addWidget(formats);

    column->addSpacing(6);
    column->addWidget(sectionTitle(l10n.editTextColor(), "section-color"));
    auto* swatches = new WrapRow(6, 6);
    for (std::uint32_t argb : TextEditorState::palette()) {
        const auto apply = _actions.colour;
        // Stays empty while formatting is off or no colour callback exists, which disables the
        // swatch. Dimming follows format.on alone.
        std::function<void()> action;
        if (format.on && apply) {
            action = [apply, argb] { apply(argb); };
        }
        // Only an explicit colour is outlined here: a paragraph without one has none.
        swatches->addWidget(
            new Swatch(argb, format.on && format.colorArgb == argb, !format.on, l10n.editTextColor(), action));
    }
    column->addWidget(swatches);

    column->addSpacing(6);
    column->addWidget(sectionTitle(l10n.editAlignment(), "section-alignment"));
    auto* aligns = new QWidget;
    auto* alignRow = kit::row(aligns, {}, rowSpacing);
    for (const AlignChoice& choice : alignChoices) {
        ToolContent content;
        content.icon = choice.icon;
        const auto apply = _actions.align;
        const ParaAlign align = choice.align;
        alignRow->addWidget(new ToolButton(
            content, (l10n.*choice.label)(), QString::fromLatin1(choice.key), toolHeight,
            format.on && format.align == align,
            [apply, align] {
                if (apply) {
                    apply(align);
                }
            },
            format.on));
    }
    alignRow->addStretch(1);
    column->addWidget(aligns);

    column->addSpacing(6);
    // A wrapping row lets the second button move to a new line when a translated label is too long
    // for the panel.
    auto* paragraphs = new WrapRow(8, 8);
    paragraphs->addWidget(
        outlinedButton(KitIcon::add, l10n.editAddParagraph(), QStringLiteral("paragraph-add"), _actions.add, true));
    paragraphs->addWidget(outlinedButton(KitIcon::trash, l10n.editDeleteParagraph(), QStringLiteral("paragraph-delete"),
                                         _actions.remove, true));
    column->addWidget(paragraphs);

    column->addSpacing(6);
    column->addWidget(sectionTitle(l10n.editFindReplace(), "section-find"));
    auto* find =
        outlinedButton(KitIcon::search, l10n.editFindReplace(), QStringLiteral("editor-find"), _actions.find, true);
    // Keeps the button at its own width on the start side, where a plain addWidget would stretch
    // it across the panel.
    column->addWidget(find, 0, Qt::AlignLeading);
    // Collects the spare height at the bottom, so the sections stay together at the top of a tall
    // panel.
    column->addStretch(1);
    // Comes last because Qt expects the widget's layout to be in place before it is handed to the
    // scroll area, which then owns it.
    scroll->setWidget(panel);
    return scroll;
}

} // namespace orvel
