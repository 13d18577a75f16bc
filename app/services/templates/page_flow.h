#pragma once
// PageFlow lays text and filled boxes out on fixed-size pages and records
// each page as a PagePicture (vector segments and shared images), for the
// template layouts and the
// Create editor. A caller moves the cursor y down the page with flow and
// paragraphs (which break onto new pages), paints free-standing text with at
// and boxes with rect, asks for breaks with ensure or newPage, and ends with
// finish, which hands over one TemplatePageDrawing per page. Every painted
// line is also kept as a PdfTextRun in page points, for the invisible text
// layer of the PDF export.
//
// Geometry is in points, origin at the page's top left, y downwards. All
// positions a layout gives are left-to-right; in a right-to-left layout px
// mirrors each box about the page's centre line and text inside a box keeps
// its own direction. At most 50 pages: the 51st fails with the catalogue's
// too-many-pages AppException. Main thread only; one instance per layout run,
// not used again after finish or discard.
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/templates/line_broken_paragraph.h"
#include "services/templates/page_picture.h"
#include "services/templates/template_document.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace orvel {

// One recorded page. The picture shares its layers between copies; whoever
// holds the drawing last releases it (release() does so early).
struct TemplatePageDrawing {
    PagePicture picture;
    double width = 0; // points
    double height = 0;
    QList<PdfTextRun> runs; // painted lines, in painting order

    void release() { picture = PagePicture(); }
};

// True when the letters of the field values and line descriptions are more
// often right-to-left (Hebrew, Arabic) than left-to-right (Latin, Devanagari).
bool templateIsRightToLeft(const TemplateData& data);

// How flow places a paragraph.
struct FlowOptions {
    FlowAlign al = FlowAlign::start;
    double gap = 0;
    std::optional<double> w; // default: width
    std::optional<double> x; // default: left

    static FlowOptions withGap(double value)
    {
        FlowOptions options;
        options.gap = value;
        return options;
    }
};

class PageFlow {
public:
    static constexpr int maxPages = 50;
    static constexpr double defaultMargin = 46;
    static constexpr QRgb textColor = 0xFF1B1B1F;
    static constexpr QRgb greyColor = 0xFF5F6368;
    static constexpr QRgb darkOnAccent = 0xFF111111;


    PageFlow(TemplateData data, TemplateStyle style, std::optional<double> pageMargin = std::nullopt,
             bool transparent = false);
    ~PageFlow();
    PageFlow(const PageFlow&) = delete;
    PageFlow& operator=(const PageFlow&) = delete;

    // A style in the layout's family at size x the size step.
    FlowTextStyle ts(double size, bool bold = false, QRgb color = textColor, double height = 1.35) const;

    // One paragraph at the cursor, over as many pages as it needs; y ends
    // below its last line plus gap. Empty text does nothing.
    void flow(const QString& text, const FlowTextStyle& style, FlowOptions options = {});
    // Each trimmed line of text flowed with gap x size step; an empty line
    // adds 0.6 x the font size.
    void paragraphs(const QString& text, const FlowTextStyle& style, double gap = 5);
    // The whole text in a box at (px(x, w), y) on this page, no breaks, the
    // cursor unmoved; the painted height (0 for empty text).
    double at(const QString& text, const FlowTextStyle& style, double w, double x, double y,
              FlowAlign al = FlowAlign::start);
    double measure(const QString& text, const FlowTextStyle& style, double w) const;
    void rect(QRgb color, double x, double y, double w, double h);
    // An image into target on this page, kept shared rather than encoded.
    void image(const QImage& image, const QRectF& target);
    // Lines the caller painted on the canvas itself, for this page's text layer.
    void addRuns(const QList<PdfTextRun>& runs);

    double px(double x, double w) const { return rtl ? pw - x - w : x; }
    double bottom() const;
    // A new page when y + h passes bottom and the cursor is below top.
    void ensure(double h);
    void newPage();

    // Ends the current page and hands every page over.
    QList<TemplatePageDrawing> finish();
    // Drops every page, the open one too (a failed layout).
    void discard();

    // The field "label." + key when it is not blank, else fallback.
    QString label(const QString& key, const QString& fallback) const;
    // The accent at 10 % over white.
    QRgb tint() const;
    // #111111 on a light accent, else white.
    QRgb onAccent() const;

    // The canvas of the page being recorded, in page points.
    QPainter* canvas() const { return _recording ? _recording->painter() : nullptr; }
    int pageCount() const { return int(_pages.size()) + (_recording ? 1 : 0); }

    TemplateData data;
    TemplateStyle style;
    bool rtl = false;
    double margin = defaultMargin;
    bool transparent = false;
    double pw = 0;
    double ph = 0;
    double left = 0;
    double width = 0;
    double top = 0;
    double y = 0;
    double lastY = 0;
    std::optional<double> limit;
    std::function<void()> onNewPage;

private:
    void begin();
    void end();
    // Paints lines from .. to - 1 with the box at (x, y) and records their runs.
    void paint(const LineBrokenParagraph& paragraph, int from, int to, double x, double y);

    QList<TemplatePageDrawing> _pages;
    std::unique_ptr<PagePictureRecorder> _recording;
    QList<PdfTextRun> _runs;
};

} // namespace orvel
