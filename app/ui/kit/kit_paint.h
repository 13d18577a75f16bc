#pragma once
// Painting helpers shared by the kit's controls: colours by role, the
// theme's border widths, radii and hard shadows, and text drawn in a
// TextStyle. Under the desktop theme borders are 1 pixel and radii small;
// the application theme keeps the controls' own sizes.
#include "ui/theme/orvel_colors.h"
#include "ui/theme/style_builders.h"

#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace orvel::kit {

struct Roles {
    QColor surface, canvas, body, quiet, highlightFill, highlightText, warning, selection, selectedText;
    QColor placeholder, paper, paperLine, onDevice, rule, divider, well, module, moduleBorder, mutedDot;
    QColor iconWell, iconWellInk, favorite, background;
};

// The context's colour set; the light set while it has no themed window.
const OrvelColors& colorsFor(const QWidget* context);
Roles roles(const QWidget* context);
bool isDesk(const QWidget* context);
// A border the control asks for (2 at most uses), as the theme draws it.
double borderWidth(const QWidget* context, double asked = 2);
// A corner radius the control asks for, as the theme draws it.
double radius(const QWidget* context, double asked);
// The theme's hard shadow, or none.
QList<BoxShadow> shadow(const QWidget* context, double offset = 3);
// Room a shadow of that offset needs to the right and below.
double shadowRoom(const QWidget* context, double offset = 3);

QPainterPath roundedRect(const QRectF& rect, double r);
// Fill, border (inside the rect) and shadow of one rounded box; a see-through
// fill tints what lies behind the box, never the border.
void paintBox(QPainter& p, const QRectF& rect, double r, const QColor& fill, const QColor& border, double borderW,
              const QList<BoxShadow>& shadows = {});

// The font of a style for a text: for a text in a script whose letters join
// (Arabic and its kin) letter spacing is dropped, since spacing tears them
// apart, and the faces that hold all of a word's letters come right after the
// style's family.
QFont fontOf(const TextStyle& style, const QString& text = {});
bool hasJoiningScript(const QString& text);
// The text in capitals as the language of the context's window writes them
// (Turkish "i" is "İ"); a widget not yet in a window takes the language on screen.
// lowerCased is its counterpart, for a label set into a sentence.
QString upperCased(const QWidget* context, const QString& text);
QString lowerCased(const QWidget* context, const QString& text);
// The text as QTextLayout breaks it: each newline starts a new line.
QString laidOutText(const QString& text);
// Draws text elided to `lines` lines inside rect; a newline starts a line.
void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, Qt::Alignment align,
              int lines = 1);
double textHeight(const TextStyle& style, int lines = 1);
double textWidth(const TextStyle& style, const QString& text);

// The theme's monospaced style with the kit's usual overrides.
TextStyle mono(const QWidget* context, std::optional<QColor> color, double size = 11, double letterSpacing = 0.2,
               int weight = 500);

// The body and small body text styles of the theme.
TextStyle bodyStyle(const QWidget* context);
TextStyle smallStyle(const QWidget* context);
TextStyle titleStyle(const QWidget* context, bool large = false);

} // namespace orvel::kit
