/*
 * Turns a plain theme value into what Qt widgets consume: a palette, a default font, a style sheet
 * and a proxy style over Fusion. dressFor first flattens the theme into a Dress, and both the
 * palette and the sheet are built from it, so they agree on their colours. applyThemeToApplication
 * installs the style once, then sets palette, font and sheet in that order. If a StyleSheetHold is
 * alive before the first sheet is set, the sheet is parked in file-level variables and the last
 * hold to end sets it. Those variables have no locking; like the widgets they serve, they belong
 * to the GUI thread.
 */
#include "ui/theme/qt_theme.h"

#include "ui/theme/font_families.h"
#include "ui/theme/text_direction.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace orvel {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    // Replaces the alpha c had instead of scaling it. An alpha of 0.06 reads back as 15 on the 0
    // to 255 scale that cssColor writes.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The values a style sheet needs; the desktop theme and the application theme
// fill them differently.
struct Dress {
    // window and text
    QColor window, text, muted, hover, border, accent, onAccent, error, onError;
    // The colours have no default: one that dressFor leaves out stays an invalid QColor, which
    // cssColor would write as opaque black. The numbers default to the desktop look, so only the
    // application branch of dressFor sets them.
    QColor panel, chrome, inputFill, menuFill, tooltipFill, tooltipText, selectionRow;
    QString family;
    int borderWidth = 1;
    int buttonRadius = 6, buttonHeight = 32, buttonPadding = 16, buttonFont = 13, buttonWeight = 400;
    int textButtonRadius = 6, outlinedFont = 13;
    QColor filledDisabledFill, filledDisabledText;
    int inputRadius = 6, inputPadV = 10, inputPadH = 12;
    double focusWidth = 1.5;
    QColor focusColor;
    int dialogRadius = 12;
    QColor dialogFill;
    int cardRadius = 8, menuRadius = 8, tooltipRadius = 4, menuFont = 13, tooltipFont = 12;
    // controls dressed by the base colour set in both themes
    QColor solid, onSolid, surfaceMuted, inkMuted, ink;
    QColor snackFill, snackLine, snackText, snackAction;
    double snackFont = 13.5;
    QString snackFamily;
    int snackRadius = 16;
};

// Values that both themes take from the same place are filled first. A theme with a desktop
// palette then returns early with the default sizes; any other theme takes its colours from its
// own set and overrides the sizes.
Dress dressFor(const OrvelTheme& theme)
{
    // On the desktop theme, colors holds the palette's greys, so the controls that keep the
    // application look have to read baseColors.
    const OrvelColors& b = theme.baseColors;
    Dress d;
    d.solid = b.solid;
    d.onSolid = b.onSolid;
    d.surfaceMuted = b.surfaceMuted;
    d.inkMuted = b.inkMuted;
    d.ink = b.ink;
    d.snackFill = b.inverse;
    d.snackLine = b.inverseLine;
    d.snackText = b.onInverse;
    d.snackAction = b.accent;
    d.error = theme.scheme.error;
    d.onError = theme.scheme.onError;
    if (theme.desk) {
        const DesktopPalette& p = *theme.desk;
        d.window = p.base;
        d.text = p.text;
        d.muted = p.muted;
        d.hover = p.hover;
        d.border = p.border;
        d.accent = p.accent;
        d.onAccent = QColor(0xFF, 0xFF, 0xFF);
        d.panel = p.panel;
        d.chrome = p.chrome;
        d.inputFill = p.base;
        d.menuFill = p.base;
        d.dialogFill = p.base;
        d.tooltipFill = p.text;
        d.tooltipText = p.base;
        d.selectionRow = p.accentWash();
        d.family = fontFamilies::markupInter;
        // A disabled filled button must read as one: grey, with muted text.
        d.filledDisabledFill = p.border;
        d.filledDisabledText = p.muted;
        d.focusColor = p.accent;
        d.snackFamily = fontFamilies::markupInter;
        return d;
    }
    // A theme without a set of its own falls back to the base set, so the dress is complete in
    // either case.
    const OrvelColors& c = theme.colors ? *theme.colors : b;
    d.window = c.background;
    d.text = c.ink;
    d.muted = c.inkMuted;
    // A translucent ink serves both brightnesses: it darkens a light ground and lightens a dark
    // one.
    d.hover = withAlpha(c.ink, 0.06);
    d.border = c.stroke;
    d.accent = c.accent;
    d.onAccent = c.onAccent;
    d.panel = c.surface;
    d.chrome = c.background;
    d.inputFill = c.surface;
    d.menuFill = c.surface;
    d.dialogFill = c.surface;
    d.dialogRadius = 28;
    d.tooltipFill = c.solid;
    d.tooltipText = c.onSolid;
    d.selectionRow = withAlpha(c.accent, 0.18);
    d.family = fontFamilies::bricolage;
    d.borderWidth = 2;
    d.buttonRadius = 16;
    d.buttonHeight = 56;
    d.buttonPadding = 24;
    d.buttonFont = 16;
    d.buttonWeight = 800;
    d.textButtonRadius = 14;
    d.outlinedFont = 15;
    d.filledDisabledFill = c.surfaceMuted;
    d.filledDisabledText = withAlpha(c.inkMuted, 0.7);
    d.inputRadius = 12;
    d.inputPadV = 16;
    d.inputPadH = 16;
    // Equal to borderWidth, so in this theme focus changes only the border's colour and the
    // padding stays at 16.
    d.focusWidth = 2;
    d.focusColor = c.accentInk;
    d.cardRadius = 20;
    d.menuRadius = 14;
    d.tooltipRadius = 8;
    d.menuFont = 15;
    d.tooltipFont = 12;
    d.snackFamily = fontFamilies::bricolage;
    d.snackFont = 14.5;
    return d;
}

// Style sheets take images only from files; the check mark is written once
// per colour into a folder that lives as long as the process.
QString checkMarkFile(const QColor& color)
{
    // QTemporaryDir deletes its folder when destroyed; a plain local one would take the image away
    // while the style sheet still names it.
    static QTemporaryDir folder;
    // An empty path is the answer to each failure here; qtStyleSheet then leaves the image out and
    // a checked box shows only its fill.
    if (!folder.isValid()) {
        return {};
    }
    // The colour with its alpha is the cache key. mid(1) drops the leading '#', so opaque white is
    // stored as check-ffffffff.svg.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("check-%1.svg").arg(color.name(QColor::HexArgb).mid(1)));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        // The stroke takes the colour without alpha, and the alpha goes separately into
        // stroke-opacity as a number from 0 to 1.
        file.write(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                                  "<path d='M3.5 8.5l3 3 6-7' fill='none' stroke='%1' stroke-opacity='%2'"
                                  " stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/></svg>")
                       .arg(color.name(QColor::HexRgb))
                       .arg(color.alphaF())
                       .toUtf8());
    }
    return path;
}

// An icon that asks for its pixmaps only when first drawn or measured. The
// base style reads its standard icons from PNG files, and the first PNG read
// loads every image format plugin (ten libraries): the menu bar takes its
// overflow icon when it is made, though the icon shows only when the window
// is too narrow for the menus.
class DeferredIconEngine : public QIconEngine {
public:
    // make is only stored here; it runs on the first call that needs a pixmap, a painting or a
    // size, and at most once for this engine.
    explicit DeferredIconEngine(std::function<QIcon()> make) : _make(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asked by widgets that only check for an icon: the standard icons are never null.
    bool isNull() override { return false; }
    // QIcon clones its engine when a shared icon has to detach. A copy taken before the first use
    // carries the factory along and builds its own icon later; one taken afterwards carries the
    // finished icon.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon()
    {
        // A non-empty _make means the icon has not been built yet. Clearing it afterwards marks
        // the work as done and releases what the factory captured.
        if (_make) {
            _icon = _make();
            _make = nullptr;
        }
        return _icon;
    }

    // Empty once _icon has been filled.
    std::function<QIcon()> _make;
    QIcon _icon;
};

// Adjusts the wrapped style in three places: the overflow icons are loaded late, tool tips have a
// fixed delay, and item text is drawn in the direction inPaintedDirection gives it. The base style
// passed to the inherited constructor becomes this object's property.
class OrvelProxyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        const bool overflow = icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton;
        // A style option is only valid during the call, so a request that brings one cannot be put
        // off and is answered at once.
        if (!overflow || option) {
            return QProxyStyle::standardIcon(icon, option, widget);
        }
        // The icon may outlive both the style and the widget, so the factory holds guarded
        // pointers. A deleted widget turns into null for the base call, and a deleted style yields
        // an empty icon instead of a call on a dead object.
        QPointer<const OrvelProxyStyle> self(this);
        QPointer<const QWidget> owner(widget);
        return QIcon(new DeferredIconEngine([self, owner, icon] {
            // The qualified call matters: the override would hand back another deferred icon,
            // which would ask again on its first use, without end.
            return self ? self->QProxyStyle::standardIcon(icon, nullptr, owner.data()) : QIcon();
        }));
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // The delay is in milliseconds and applies to every widget, whatever the base style would
        // answer.
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 500;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    // The labels Qt draws (buttons, plain labels) run as kit::drawText's do.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole) const override
    {
        const QString shown = inPaintedDirection(*painter, text);
        // A plain label forces the direction of its text's first strong
        // letter and aligns by it: one that now runs right to left is aligned
        // as a right-to-left text is, unless the label is set from a fixed edge.
        const auto* label = qobject_cast<const QLabel*>(widgetOf(*painter));
        // U+200F is the right-to-left mark. Found at the front of shown but not of text, it tells
        // that the direction was changed for painting and was not already part of the caller's
        // string.
        const bool turned = shown.startsWith(QChar(0x200F)) && !text.startsWith(QChar(0x200F));
        if (turned && (flags & Qt::TextForceLeftToRight) && label) {
            flags &= ~Qt::TextForceLeftToRight;
            flags |= Qt::TextForceRightToLeft;
            // AlignAbsolute means that left and right were meant as physical sides, so such a
            // label keeps its side even when its text is turned.
            const bool fromItsEdge = label->alignment() & Qt::AlignAbsolute;
            // For a left-to-right text, left is the side where reading starts; once turned, that
            // side is the right, so the two swap. The else keeps the second test from undoing the
            // first, and centred text matches neither.
            if (!fromItsEdge && (flags & Qt::AlignLeft)) {
                flags = (flags & ~Qt::AlignLeft) | Qt::AlignRight;
            } else if (!fromItsEdge && (flags & Qt::AlignRight)) {
                flags = (flags & ~Qt::AlignRight) | Qt::AlignLeft;
            }
        }
        // Where the flag still forces left to right, as when the painter is not drawing on a
        // label, the caller's own string is drawn, so that a leading mark does not contradict the
        // flag.
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled,
                                  flags & Qt::TextForceLeftToRight ? text : shown, textRole);
    }

private:
    static const QWidget* widgetOf(const QPainter& painter)
    {
        // A painter can also draw on a pixmap or a printer. Only a device that reports itself as a
        // widget may be cast down; the others give null, which the qobject_cast in drawItemText
        // passes on as null.
        const QPaintDevice* device = painter.device();
        return device && device->devType() == QInternal::Widget ? static_cast<const QWidget*>(device) : nullptr;
    }
};

} // namespace

// Alpha is written as a whole number from 0 to 255 like the other channels, so black at half alpha
// becomes rgba(0,0,0,128).
QString cssColor(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Covers what the style sheet does not reach: controls and text that Fusion draws itself. It reads
// the same Dress as the sheet, so both kinds of widget match.
QPalette qtPalette(const OrvelTheme& theme)
{
    const Dress d = dressFor(theme);
    const OrvelColors& b = theme.baseColors;
    QPalette p;
    // QPalette keeps separate colours for each group, so all three are written. Only the three
    // text roles differ between them: disabled text is the muted colour at 0.7.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withAlpha(d.muted, 0.7) : d.text;
        p.setColor(group, QPalette::Window, d.window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, d.inputFill);
        p.setColor(group, QPalette::AlternateBase, d.panel);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, d.window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, d.error);
        p.setColor(group, QPalette::PlaceholderText, d.muted);
        p.setColor(group, QPalette::ToolTipBase, d.tooltipFill);
        p.setColor(group, QPalette::ToolTipText, d.tooltipText);
        // Text selection keeps the application theme's: accent at 0.35 under ink.
        p.setColor(group, QPalette::Highlight, withAlpha(b.accent, 0.35));
        // The base ink goes with the base accent behind it, also on the desktop theme, where
        // d.text would be the palette's colour.
        p.setColor(group, QPalette::HighlightedText, b.ink);
        p.setColor(group, QPalette::Link, theme.colors ? theme.colors->accentInk : b.accentInk);
        p.setColor(group, QPalette::LinkVisited, theme.colors ? theme.colors->accentInk : b.accentInk);
        p.setColor(group, QPalette::Light, d.panel);
        p.setColor(group, QPalette::Midlight, d.hover);
        // Mid, Dark and Shadow share the border colour, so a frame that Fusion would shade in
        // several tones comes out flat.
        p.setColor(group, QPalette::Mid, d.border);
        p.setColor(group, QPalette::Dark, d.border);
        p.setColor(group, QPalette::Shadow, d.border);
    }
    return p;
}

QFont qtDefaultFont(const OrvelTheme& theme)
{
    // Works on a copy, so the theme's own style keeps its spacing. Widgets inherit the default
    // font, and without the reset bodyMedium's 0.25 would spread to all of them.
    TextStyle body = theme.text.bodyMedium;
    body.letterSpacing = 0;
    return body.font();
}

// Appends one rule after another to a single string. The order is part of the result: between
// selectors of equal weight the later one wins, so general rules stand before the kinds and states
// that override them. The same theme gives the same text within one run, which lets
// setApplicationStyleSheet skip a repeated sheet.
QString qtStyleSheet(const OrvelTheme& theme)
{
    const Dress d = dressFor(theme);
    // Kept as a string because the arg overload that takes several values at once accepts only
    // strings.
    const QString bw = QString::number(d.borderWidth);
    QString s;
    auto rule = [&s](const QString& selector, const QString& body) {
        s += selector + QStringLiteral(" {") + body + QStringLiteral("}\n");
    };
    const QString font = QStringLiteral("font-family: \"%1\";").arg(d.family);

    // Buttons: plain QPushButton is the outlined button; the orvelButton
    // property picks filled, text or destructive.
    rule(QStringLiteral("QPushButton"),
         QStringLiteral("%1 font-size: %2px; font-weight: %3; background: %4; color: %5;"
                        " border: %6px solid %7; border-radius: %8px; padding: 0 %9px;"
                        " min-height: %10px;")
             .arg(font)
             .arg(d.outlinedFont)
             .arg(d.buttonWeight)
             .arg(cssColor(theme.desk ? d.window : d.panel), cssColor(d.text), bw,
                  cssColor(d.border))
             .arg(d.buttonRadius)
             .arg(d.buttonPadding)
             .arg(d.buttonHeight - 2 * d.borderWidth));
    // Changes the fill alone; text, border and size stay those of the plain button.
    rule(QStringLiteral("QPushButton:hover"), QStringLiteral("background: %1;").arg(cssColor(d.hover)));
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("color: %1;").arg(cssColor(withAlpha(d.muted, 0.7))));
    // A checkable plain button is a chip or a toggle: chosen, it is filled
    // solid with onSolid text, the base set's in both themes.
    rule(QStringLiteral("QPushButton:checked, QPushButton:checked:hover"),
         QStringLiteral("background: %1; color: %2;").arg(cssColor(d.solid), cssColor(d.onSolid)));
    // Two states in one selector outweigh a single one, so a chosen button that is disabled fades
    // but still reads as chosen.
    rule(QStringLiteral("QPushButton:checked:disabled"),
         QStringLiteral("background: %1; color: %2;")
             .arg(cssColor(withAlpha(d.solid, 0.45)), cssColor(withAlpha(d.onSolid, 0.8))));
    // Hover is listed too, so that the general hover fill does not replace the accent under the
    // pointer. The border is dropped on the desktop and kept in the application theme.
    rule(QStringLiteral("QPushButton[orvelButton=\"filled\"], QPushButton[orvelButton=\"filled\"]:hover"),
         QStringLiteral("font-size: %1px; background: %2; color: %3; border: %4;")
             .arg(d.buttonFont)
             .arg(cssColor(d.accent), cssColor(d.onAccent),
                  theme.desk ? QStringLiteral("none")
                             : QStringLiteral("%1px solid %2").arg(bw, cssColor(d.border))));
    // Replaces only the fill and the text; the border and font size still come from the filled
    // rule above.
    rule(QStringLiteral("QPushButton[orvelButton=\"filled\"]:disabled"),
         QStringLiteral("background: %1; color: %2;")
             .arg(cssColor(d.filledDisabledFill), cssColor(d.filledDisabledText)));
    // Built like the filled button, with the scheme's error pair in place of the accent pair.
    rule(QStringLiteral("QPushButton[orvelButton=\"destructive\"], "
                        "QPushButton[orvelButton=\"destructive\"]:hover"),
         QStringLiteral("font-size: %1px; background: %2; color: %3; border: %4;")
             .arg(d.buttonFont)
             .arg(cssColor(d.error), cssColor(d.onError),
                  theme.desk ? QStringLiteral("none")
                             : QStringLiteral("%1px solid %2").arg(bw, cssColor(d.border))));
    // With no border and no vertical padding, min-height is the button's whole height: 32 on the
    // desktop theme and 48 otherwise.
    rule(QStringLiteral("QPushButton[orvelButton=\"text\"]"),
         QStringLiteral("background: transparent; border: none; border-radius: %1px; padding: 0 12px;"
                        " min-height: %2px;")
             .arg(d.textButtonRadius)
             .arg(theme.desk ? 32 : 48));
    // Needed because the rule above makes the background transparent; the extra state gives this
    // selector more weight.
    rule(QStringLiteral("QPushButton[orvelButton=\"text\"]:hover"),
         QStringLiteral("background: %1;").arg(cssColor(d.hover)));
    // The large buttons of the account pages, 60 high whatever their kind
    // (a widget's own minimum height gives way to a style sheet's).
    rule(QStringLiteral("QPushButton[orvelSize=\"large\"]"),
         QStringLiteral("min-height: %1px;").arg(60 - 2 * d.borderWidth));
    // min-height counts the content without the border. The general large rule gives 58 here, and
    // a 1-pixel border on both sides makes 60. These two kinds have no border on the desktop, so
    // they need the full 60, and the second property in the selector lets this rule win. In the
    // application theme 56 and two borders of 2 already make 60.
    if (theme.desk) {
        rule(QStringLiteral("QPushButton[orvelSize=\"large\"][orvelButton=\"filled\"], "
                            "QPushButton[orvelSize=\"large\"][orvelButton=\"destructive\"]"),
             QStringLiteral("min-height: 60px;"));
    }
    rule(QStringLiteral("QToolButton"),
         QStringLiteral("background: transparent; border: none; border-radius: 6px; padding: 4px;"));
    rule(QStringLiteral("QToolButton:hover"), QStringLiteral("background: %1;").arg(cssColor(d.hover)));
    // Names hover together with checked, so a chosen tool button keeps its solid fill while the
    // pointer is over it.
    rule(QStringLiteral("QToolButton:checked, QToolButton:checked:hover"),
         QStringLiteral("background: %1; color: %2;").arg(cssColor(d.solid), cssColor(d.onSolid)));

    // Input fields. The focused border is wider; the padding gives way so the
    // text does not move.
    const int focusPx = std::max(1, static_cast<int>(std::lround(d.focusWidth)));
    const QString inputs = QStringLiteral("QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox");
    // The selection colours repeat the Highlight pair of qtPalette, so these fields select text in
    // the same colours as the text editors, whose rule below names none.
    rule(inputs, QStringLiteral("background: %1; color: %2; border: %3px solid %4; border-radius: %5px;"
                                " padding: %6px %7px; selection-background-color: %8;"
                                " selection-color: %9;")
                     .arg(cssColor(d.inputFill), cssColor(d.text), bw, cssColor(d.border))
                     .arg(d.inputRadius)
                     .arg(d.inputPadV)
                     .arg(d.inputPadH)
                     .arg(cssColor(withAlpha(theme.baseColors.accent, 0.35)),
                          cssColor(theme.baseColors.ink)));
    // On the desktop a focus width of 1.5 rounds to 2, one pixel more than the normal border, so
    // the padding shrinks from 10 and 12 to 9 and 11. In the application theme both borders are 2
    // and the padding stays at 16.
    rule(QStringLiteral("QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus"),
         QStringLiteral("border: %1px solid %2; padding: %3px %4px;")
             .arg(focusPx)
             .arg(cssColor(d.focusColor))
             .arg(d.inputPadV - (focusPx - d.borderWidth))
             .arg(d.inputPadH - (focusPx - d.borderWidth)));
    rule(QStringLiteral("QPlainTextEdit, QTextEdit"),
         QStringLiteral("background: %1; color: %2; border: %3px solid %4; border-radius: %5px;")
             .arg(cssColor(d.inputFill), cssColor(d.text), bw, cssColor(d.border))
             .arg(d.inputRadius));
    rule(QStringLiteral("QComboBox::drop-down"), QStringLiteral("border: none; width: 20px;"));

    // Dialogs, cards, menus, tool tips.
    rule(QStringLiteral("QDialog"), QStringLiteral("background: %1;").arg(cssColor(d.window)));
    // The object name gives this rule more weight than the one for QDialog, so only dialogs that
    // carry the name get a border and round corners.
    rule(QStringLiteral("QDialog#orvelDialog"),
         QStringLiteral("background: %1; border: %2px solid %3; border-radius: %4px;")
             .arg(cssColor(d.dialogFill), bw, cssColor(d.border))
             .arg(d.dialogRadius));
    // Dialog texts take their colours here so an open dialog follows a theme change.
    const OrvelColors& set = theme.colors ? *theme.colors : theme.baseColors;
    // Read from the type scale, not the colour set; both theme builders give headlineSmall the
    // same colour as the set's ink.
    rule(QStringLiteral("QLabel#orvelDialogTitle"), QStringLiteral("color: %1;").arg(cssColor(theme.text.headlineSmall.color)));
    rule(QStringLiteral("QLabel#orvelDialogContent"), QStringLiteral("color: %1;").arg(cssColor(set.inkMuted)));
    rule(QStringLiteral("QLabel#orvelPromptLabel"), QStringLiteral("color: %1;").arg(cssColor(set.inkSoft)));
    // Qt evaluates property selectors when it polishes a widget. A change to orvelCard,
    // orvelButton or orvelSize after that shows only once the widget is polished again.
    rule(QStringLiteral("QFrame[orvelCard=\"true\"]"),
         QStringLiteral("background: %1; border: %2px solid %3; border-radius: %4px;")
             .arg(cssColor(d.panel), bw, cssColor(d.border))
             .arg(d.cardRadius));
    rule(QStringLiteral("QMenu"),
         QStringLiteral("%1 font-size: %2px; background: %3; color: %4; border: %5px solid %6;"
                        " border-radius: %7px; padding: 4px;")
             .arg(font)
             .arg(d.menuFont)
             .arg(cssColor(d.menuFill), cssColor(d.text), bw, cssColor(d.border))
             .arg(d.menuRadius));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 6px 20px; border-radius: 4px;"));
    // For a menu, selected is the entry under the pointer or reached by keyboard, not a checked
    // one.
    rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background: %1;").arg(cssColor(d.hover)));
    rule(QStringLiteral("QMenu::item:disabled"), QStringLiteral("color: %1;").arg(cssColor(d.muted)));
    rule(QStringLiteral("QMenu::separator"),
         QStringLiteral("height: 1px; background: %1; margin: 4px 0;").arg(cssColor(d.border)));
    rule(QStringLiteral("QMenuBar"),
         QStringLiteral("background: %1; color: %2; border-bottom: 1px solid %3;")
             .arg(cssColor(d.chrome), cssColor(d.text), cssColor(d.border)));
    rule(QStringLiteral("QMenuBar::item"), QStringLiteral("background: transparent; padding: 4px 10px;"));
    rule(QStringLiteral("QMenuBar::item:selected"),
         QStringLiteral("background: %1; border-radius: 4px;").arg(cssColor(d.hover)));
    // The desktop theme uses its ordinary family here, while the application theme sets its tips
    // in the monospaced face.
    rule(QStringLiteral("QToolTip"),
         QStringLiteral("%1 font-size: %2px; background: %3; color: %4; border: none;"
                        " border-radius: %5px; padding: 4px 8px;")
             .arg(theme.desk ? font : QStringLiteral("font-family: \"%1\";").arg(fontFamilies::jetBrainsMono))
             .arg(d.tooltipFont)
             .arg(cssColor(d.tooltipFill), cssColor(d.tooltipText))
             .arg(d.tooltipRadius));

    // Lists and tabs.
    rule(QStringLiteral("QListView, QTreeView, QTableView"),
         QStringLiteral("background: %1; border: 1px solid %2; outline: none;")
             .arg(cssColor(d.panel), cssColor(d.border)));
    rule(QStringLiteral("QListView::item:hover, QTreeView::item:hover, QTableView::item:hover"),
         QStringLiteral("background: %1;").arg(cssColor(d.hover)));
    // Stands after the hover rule, so a row that is both hovered and selected shows the selection.
    // The text colour is named because the palette's HighlightedText is the base set's ink, not
    // this theme's text.
    rule(QStringLiteral("QListView::item:selected, QTreeView::item:selected, QTableView::item:selected"),
         QStringLiteral("background: %1; color: %2;").arg(cssColor(d.selectionRow), cssColor(d.text)));
    rule(QStringLiteral("QTabBar::tab"),
         QStringLiteral("background: %1; color: %2; padding: 6px 14px; border: none;")
             .arg(cssColor(d.chrome), cssColor(d.muted)));
    // On the desktop the chosen tab takes the window's colour and stands out from the chrome
    // around it. In the application theme chrome and window are the same colour, so only the text
    // tells the tabs apart.
    rule(QStringLiteral("QTabBar::tab:selected"),
         QStringLiteral("background: %1; color: %2;").arg(cssColor(d.window), cssColor(d.text)));

    // Dividers (horizontal and vertical lines of QFrame).
    rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]"),
         QStringLiteral("border: none; background: %1; max-height: 1px;").arg(cssColor(d.border)));
    // 5 is QFrame::VLine. The joint rule above limits both kinds to a height of 1, which would cut
    // a vertical line down to a dot; 16777215 is Qt's largest widget size and lifts that limit,
    // and the width is held to 1 instead.
    rule(QStringLiteral("QFrame[frameShape=\"5\"]"), QStringLiteral("max-width: 1px; max-height: 16777215px;"));

    // Scroll bars: thin, thumb always visible.
    for (const char* orientation : {"vertical", "horizontal"}) {
        const bool vertical = QLatin1String(orientation) == QLatin1String("vertical");
        const QString bar = QStringLiteral("QScrollBar:%1").arg(QLatin1String(orientation));
        // The thickness is the width of a vertical bar but the height of a horizontal one, so the
        // property name itself is filled in.
        rule(bar, QStringLiteral("background: transparent; border: none; margin: 0; %1: 6px;")
                      .arg(vertical ? QStringLiteral("width") : QStringLiteral("height")));
        // The minimum length keeps the thumb large enough to grab in very long content. A radius
        // of 3 is half the bar's 6 pixels, which rounds its ends.
        rule(QStringLiteral("QScrollBar::handle:%1").arg(QLatin1String(orientation)),
             QStringLiteral("background: %1; border-radius: 3px; %2: 24px;")
                 .arg(cssColor(d.border), vertical ? QStringLiteral("min-height") : QStringLiteral("min-width")));
        // Giving the arrow buttons no size leaves the whole length to the thumb. One arg call
        // fills both places, as arg replaces each occurrence of the same marker.
        rule(QStringLiteral("QScrollBar::add-line:%1, QScrollBar::sub-line:%1").arg(QLatin1String(orientation)),
             QStringLiteral("border: none; background: none; width: 0; height: 0;"));
        // Leaves the track on both sides of the thumb unpainted, so that only the thumb is seen.
        rule(QStringLiteral("QScrollBar::add-page:%1, QScrollBar::sub-page:%1").arg(QLatin1String(orientation)),
             QStringLiteral("background: none;"));
    }

    // Controls the desktop theme leaves in the base set's colours.
    rule(QStringLiteral("QSlider::groove:horizontal"),
         QStringLiteral("height: 6px; background: %1; border-radius: 3px;").arg(cssColor(d.surfaceMuted)));
    // sub-page is the part left of the handle, which in a left-to-right layout covers the values
    // already passed.
    rule(QStringLiteral("QSlider::sub-page:horizontal"),
         QStringLiteral("background: %1; border-radius: 3px;").arg(cssColor(d.accent)));
    // Right to left the groove left of the handle lies above the value: Qt
    // does not mirror the pages, so the fill goes to the other one.
    rule(QStringLiteral("QSlider[layoutDirection=\"RightToLeft\"]::sub-page:horizontal"),
         QStringLiteral("background: %1; border-radius: 3px;").arg(cssColor(d.surfaceMuted)));
    rule(QStringLiteral("QSlider[layoutDirection=\"RightToLeft\"]::add-page:horizontal"),
         QStringLiteral("background: %1; border-radius: 3px;").arg(cssColor(d.accent)));
    // The negative margin lets the handle reach 6 pixels beyond the groove above and below: 6 + 6
    // + 6 makes 18, equal to its width, and a radius of 9 turns that square into a circle.
    rule(QStringLiteral("QSlider::handle:horizontal"),
         QStringLiteral("background: %1; width: 18px; margin: -6px 0; border-radius: 9px;")
             .arg(cssColor(d.solid)));
    // The bar is only 4 pixels high, so the percentage text is made transparent.
    rule(QStringLiteral("QProgressBar"),
         QStringLiteral("background: %1; border: none; border-radius: 2px; color: transparent;"
                        " max-height: 4px;")
             .arg(cssColor(d.surfaceMuted)));
    rule(QStringLiteral("QProgressBar::chunk"),
         QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(d.ink)));
    rule(QStringLiteral("QCheckBox::indicator"),
         QStringLiteral("width: 16px; height: 16px; border: 2px solid %1; border-radius: 6px;"
                        " background: transparent;")
             .arg(cssColor(d.inkMuted)));
    // The mark lies on the solid fill of a checked box, so it takes the colour meant for text on
    // that fill.
    const QString checkMark = checkMarkFile(d.onSolid);
    // The image clause is added only if the file could be written; otherwise the rule would name
    // an empty URL.
    rule(QStringLiteral("QCheckBox::indicator:checked"),
         QStringLiteral("background: %1; border-color: %1;%2")
             .arg(cssColor(d.solid),
                  checkMark.isEmpty() ? QString() : QStringLiteral(" image: url(\"%1\");").arg(checkMark)));
    // 14 pixels of content and a 2-pixel border on each side make 18, so a radius of 9 gives a
    // circle.
    rule(QStringLiteral("QRadioButton::indicator"),
         QStringLiteral("width: 14px; height: 14px; border: 2px solid %1; border-radius: 9px;")
             .arg(cssColor(d.inkMuted)));
    rule(QStringLiteral("QRadioButton::indicator:checked"),
         QStringLiteral("background: %1; border-color: %1;").arg(cssColor(d.ink)));

    // The in-window notice (see ui/dialogs).
    rule(QStringLiteral("QFrame#orvelSnack"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
             .arg(cssColor(d.snackFill), cssColor(d.snackLine))
             .arg(d.snackRadius));
    rule(QStringLiteral("QLabel#orvelSnackText"),
         QStringLiteral("font-family: \"%1\"; font-size: %2px; color: %3; background: transparent;"
                        " border: none;")
             .arg(d.snackFamily)
             .arg(d.snackFont)
             .arg(cssColor(d.snackText)));
    // The object name outweighs the type, property and state selectors used for other buttons, so
    // their fill, border and height do not reach this one. Hover is listed to keep it transparent
    // under the pointer as well.
    rule(QStringLiteral("QPushButton#orvelSnackAction, QPushButton#orvelSnackAction:hover"),
         QStringLiteral("background: transparent; border: none; color: %1; min-height: 28px;"
                        " padding: 0 8px;")
             .arg(cssColor(d.snackAction)));
    return s;
}

namespace {

// Number of StyleSheetHold objects alive at the moment.
int styleSheetHolds = 0;
// Filled only while a hold is alive and the application has no sheet yet. Another theme applied
// during that wait overwrites it, so the latest one is set in the end.
std::optional<QString> heldStyleSheet;

void setApplicationStyleSheet(QApplication* app, const QString& sheet)
{
    // Setting a sheet makes Qt style all widgets again, so one with the same text is skipped.
    if (app->styleSheet() != sheet) {
        app->setStyleSheet(sheet);
    }
}

} // namespace

// Holds may nest, since each adds one to a shared count. A hold delays a sheet only if it exists
// before the first one is applied.
StyleSheetHold::StyleSheetHold()
{
    ++styleSheetHolds;
}

StyleSheetHold::~StyleSheetHold()
{
    // With two nested holds the inner one brings the count to 1 and returns; the outer one brings
    // it to 0 and goes on, provided a sheet is waiting.
    if (--styleSheetHolds > 0 || !heldStyleSheet) {
        return;
    }
    // Emptied before the sheet is set, so that a hold created and ended while widgets are being
    // styled does not find the same sheet again.
    const QString sheet = *std::exchange(heldStyleSheet, std::nullopt);
    // The application can be gone by the time the last hold ends; the waiting sheet is then
    // dropped.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        setApplicationStyleSheet(app, sheet);
    }
}

// May be called again for each new theme: palette, font and sheet are renewed, while the proxy
// style stays. Under a hold the first sheet is only stored, but palette and font take effect at
// once.
void applyThemeToApplication(const OrvelTheme& theme)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Null when there is no application or it is not a widget one. Returning before the flag below
    // is touched lets a later call still install the style.
    if (!app) {
        return;
    }
    static bool styleInstalled = false;
    if (!styleInstalled) {
        // Fusion draws the controls the style sheet leaves alone in the palette's colours.
        QApplication::setStyle(new OrvelProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        // setStyle takes ownership of the proxy, which in turn owns Fusion, so nothing has to be
        // deleted here.
        styleInstalled = true;
    }
    QApplication::setPalette(qtPalette(theme));
    const QFont font = qtDefaultFont(theme);
    // Compared before setFont, after which the two would be equal and the change could not be
    // seen.
    const bool newFont = QApplication::font() != font;
    QApplication::setFont(font);
    if (newFont) {
        // A widget built after the font is set but before its change is
        // delivered starts in the platform's font, and under the style sheet
        // a scroll area's viewport and what it holds never take the new one
        // (Qt resolves their fonts apart): the area's size hint then loads a
        // face that nothing draws.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
    }
    const QString sheet = qtStyleSheet(theme);
    // Only the first sheet waits: once one is set, widgets made under a hold
    // are polished with it anyway, and a later one must repolish them all.
    if (styleSheetHolds > 0 && app->styleSheet().isEmpty()) {
        // The palette and font are already set at this point; the destructor of the last hold
        // finishes the job.
        heldStyleSheet = sheet;
        return;
    }
    setApplicationStyleSheet(app, sheet);
}

} // namespace orvel
