#pragma once
// LineBrokenParagraph lays one paragraph out in a box of fixed width: lines broken
// where the Unicode line-breaking rules allow (ICU's line break iterator),
// inside a word only when a word alone is wider than the box (at grapheme
// boundaries), and at every line feed. Each line is shaped by Qt's text
// layout in the paragraph's direction, with the shipped family first and the
// script faces and the system's fallback after it, so Arabic joins, Hindi
// clusters form and CJK text breaks between ideographs. Lengths are points;
// the layout measures on a 72-dpi device, so a recorded picture replays at
// any scale. Main thread only (fonts).
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace orvel {

enum class FlowAlign { start, end, center };

struct FlowTextStyle {
    QString fontFamily;
    double fontSize = 10; // points, already scaled by the size step
    bool bold = false;
    QRgb color = 0xFF1B1B1F;
    double height = 1.35; // line box as a multiple of the font size
    bool italic = false;
    bool underline = false; // in the text colour

    QFont font() const;
};

class LineBrokenParagraph {
public:
    struct Line {
        qsizetype start = 0; // UTF-16 offset into the paragraph's text
        QString text;        // trailing white space dropped
        double left = 0;     // within the box
        double width = 0;
        double top = 0;      // within the paragraph
        double ascent = 0;   // of the line box: ascent + descent = height
        double descent = 0;
        double height() const { return ascent + descent; }
        double baseline() const { return top + ascent; }
        double bottom() const { return top + ascent + descent; }
    };

    // rtlLayout: the whole page is mirrored, so the paragraph runs right to
    // left as does a paragraph whose first letter is right-to-left.
    LineBrokenParagraph(const QString& text, const FlowTextStyle& style, FlowAlign align, double width, bool rtlLayout);
    ~LineBrokenParagraph();
    LineBrokenParagraph(const LineBrokenParagraph&) = delete;
    LineBrokenParagraph& operator=(const LineBrokenParagraph&) = delete;

    bool rightToLeft() const { return _rtl; }
    double width() const { return _width; }
    int lineCount() const { return int(_lines.size()); }
    const Line& line(int i) const { return _lines.at(std::size_t(i)); }
    // The bottom of the last line; 0 without lines.
    double height() const;

    // Paints lines from .. to - 1 with the paragraph's top at origin.
    void paint(QPainter* painter, int from, int to, QPointF origin) const;

    // The 72-dpi device every layout measures on.
    static QPaintDevice* layoutDevice();

private:
    void breakSegment(const QString& segment, qsizetype offset);
    void addLine(qsizetype start, const QString& text);
    double measure(const QString& text) const;

    FlowTextStyle _style;
    QFont _font;
    FlowAlign _align;
    double _width;
    bool _rtl;
    std::vector<Line> _lines;
    std::vector<std::unique_ptr<QTextLayout>> _layouts; // one per line
};

} // namespace orvel
