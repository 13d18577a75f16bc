#pragma once
// One line of text measured and painted in page units (the 72-dpi layout
// device of LineBrokenParagraph, so a recorded picture replays at any
// scale): cut with "…" when wider than its maximum width. For the chart
// texts, the page header, footer and numbers, and text stamps. Main thread
// only (fonts).
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace orvel {

class SingleLineText {
public:
    // lineHeight is a multiple of the font's size; none: the font's own
    // ascent + descent.
    SingleLineText(const QString& text, const QFont& font, QRgb color, double maxWidth = 1'000'000,
                   Qt::LayoutDirection direction = Qt::LeftToRight, double lineHeight = 0);
    ~SingleLineText();
    SingleLineText(const SingleLineText&) = delete;
    SingleLineText& operator=(const SingleLineText&) = delete;

    const QString& text() const { return _text; } // as cut
    bool isEmpty() const { return _text.isEmpty(); }
    double width() const { return _width; }
    double height() const { return _height; }

    // Paints the line with its box's top left at topLeft.
    void draw(QPainter* painter, QPointF topLeft) const;

    // A font of family at size points (on the layout device), with the
    // script fallbacks of the page layout.
    static QFont font(const QString& family, double size, int weight = QFont::Normal);

private:
    QString _text;
    QRgb _color;
    double _width = 0;
    double _height = 0;
    double _ascentOffset = 0;
    std::unique_ptr<QTextLayout> _layout;
};

} // namespace orvel
