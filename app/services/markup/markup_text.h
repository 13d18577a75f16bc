#pragma once
// Text of text boxes laid out in the page-relative reference space (1000
// units = the page width), so a page looks alike at every zoom and in the
// exported image. The markup font families come first; characters they lack
// fall back to "BricolageGrotesque" and then to the platform's fonts for the
// script (Arabic, Hebrew, CJK ...). Nothing is cached: each call lays out
// anew.
#include "services/markup/markup_objects.h"

#include <QFont>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace orvel {

struct MarkupFont {
    QString id;
    QString label;
    QString family;
};

const QList<MarkupFont>& markupFonts();
const MarkupFont& markupFontById(const QString& id);

// The font of a style at its reference size (size x 1000 units).
QFont markupTextFont(const MarkupTextStyle& style);
// Right-to-left when the first deciding code point is Hebrew or Arabic.
Qt::LayoutDirection markupTextDirection(const QString& text);

// One laid-out text at a fixed width, in reference units.
class MarkupTextPainter {
public:
    MarkupTextPainter(const QString& text, const MarkupTextStyle& style, double width);
    double width() const { return _width; }
    double height() const { return _height; }
    int lineCount() const { return _layout.lineCount(); }
    const QTextLayout& layout() const { return _layout; }
    // Paints with its top-left corner at origin (reference units).
    void paint(QPainter& painter, QPointF origin) const;

private:
    QTextLayout _layout;
    quint32 _color;
    double _width;
    double _height = 0;
};

namespace TextMarkupLayout {
std::unique_ptr<MarkupTextPainter> layoutText(const TextMarkup& markup);
double refHeight(const TextMarkup& markup);
std::shared_ptr<const TextMarkup> fitted(const TextMarkup& markup, double aspect);
} // namespace TextMarkupLayout

} // namespace orvel
