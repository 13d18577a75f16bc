/*
 * Keeps one page open at a time: begin starts a recorder and an empty run list, painting adds to
 * both, and end moves them into the list of closed pages. The constructor opens the first page,
 * newPage closes one and opens the next, and finish closes the last. flow and ensure compare the
 * shared cursor y with bottom to decide on breaks, while at, rect and image paint wherever they
 * are told and leave y alone. Once finish or discard has dropped the recorder, canvas is null and
 * the painting helpers do nothing.
 */
#include "services/templates/page_flow.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"

#include <QPainter>

#include <cmath>

namespace orvel {

namespace {

// Whole blocks are taken, so digits and marks inside them count as letters too.
bool isRightToLeftLetter(char32_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isLeftToRightLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c <= 0x024F) ||
           (c >= 0x0900 && c <= 0x097F);
}

// Undoes the sRGB transfer curve for a channel of 0 to 255, giving 0 to 1; onAccent needs linear
// values for its weighted sum.
double linearSrgbChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

bool templateIsRightToLeft(const TemplateData& data)
{
    qsizetype rightToLeft = 0;
    qsizetype leftToRight = 0;
    const auto count = [&](const QString& text) {
        for (const char32_t c : text.toUcs4()) {
            if (isRightToLeftLetter(c)) {
                ++rightToLeft;
            } else if (isLeftToRightLetter(c)) {
                ++leftToRight;
            }
        }
    };
    for (const auto& field : data.fields) {
        count(field.second);
    }
    for (const TemplateLineItem& item : data.items) {
        count(item.description);
    }
    // A tie, including text without any counted letter, stays left-to-right.
    return rightToLeft > leftToRight;
}

// The initialisers read members set just before them: rtl needs data, and pw and ph need style, so
// the declaration order in the class must keep data and style first. begin comes after them
// because it fills the background at the paper size.
PageFlow::PageFlow(TemplateData layoutData, TemplateStyle layoutStyle, std::optional<double> pageMargin,
                   bool clearBackground)
    : data(std::move(layoutData)), style(std::move(layoutStyle)), rtl(templateIsRightToLeft(data)),
      margin(pageMargin.value_or(defaultMargin)), transparent(clearBackground),
      pw(templatePaperWidth(style.paper)), ph(templatePaperHeight(style.paper))
{
    left = margin;
    width = pw - 2 * margin;
    begin();
    y = margin;
    top = margin;
}

PageFlow::~PageFlow() = default;

FlowTextStyle PageFlow::ts(double size, bool bold, QRgb color, double height) const
{
    return FlowTextStyle{style.fontFamily, size * templateSizeScale(style.sizeStep), bold, color, height};
}

void PageFlow::begin()
{
    _recording = std::make_unique<PagePictureRecorder>();
    QPainter* canvas = _recording->painter();
    canvas->setRenderHint(QPainter::Antialiasing);
    canvas->setRenderHint(QPainter::TextAntialiasing);
    if (!transparent) {
        canvas->fillRect(QRectF(0, 0, pw, ph), Qt::white);
    }
    _runs.clear();
}

void PageFlow::end()
{
    // Lets finish run after discard: with no open page nothing is appended.
    if (!_recording) {
        return;
    }
    _pages.append(TemplatePageDrawing{_recording->finish(), pw, ph, _runs});
    _recording.reset();
    _runs.clear();
}

// Takes target as it stands, without the mirroring that rect applies, so in a right-to-left layout
// the caller passes the box through px first.
void PageFlow::image(const QImage& image, const QRectF& target)
{
    if (_recording) {
        _recording->drawImage(target, image);
    }
}

void PageFlow::addRuns(const QList<PdfTextRun>& runs)
{
    if (_recording) {
        _runs.append(runs);
    }
}

// limit can only pull the bottom edge up; a value below the margin line has no effect.
double PageFlow::bottom() const { return limit ? std::min(ph - margin, *limit) : ph - margin; }

void PageFlow::ensure(double h)
{
    // At the top of a page a break would gain no room, so a block taller than the page stays here
    // instead of leaving an empty page behind.
    if (y + h > bottom() && y > top) {
        newPage();
    }
}

void PageFlow::newPage()
{
    // The open page is not in _pages yet: with 49 closed it is the 50th, and the next break
    // throws. Checked before end, so the open page is still intact when the exception leaves.
    if (_pages.size() >= maxPages - 1) {
        throw AppException(currentL10n()->coreErrTooManyPages());
    }
    // Keeps where the content of the closing page stopped, before y is reset.
    lastY = y;
    end();
    begin();
    y = top;
    // Called with the new page open and y at top, so it can paint and move y. It must leave room
    // for a line, as flow breaks again while a line does not fit and y is below top.
    if (onNewPage) {
        onNewPage();
    }
}

QList<TemplatePageDrawing> PageFlow::finish()
{
    end();
    return std::exchange(_pages, {});
}

void PageFlow::discard()
{
    _recording.reset();
    _pages.clear();
    _runs.clear();
}

void PageFlow::paint(const LineBrokenParagraph& paragraph, int from, int to, double x, double boxY)
{
    if (!_recording || from >= to || paragraph.lineCount() == 0) {
        return;
    }
    // Line tops count from the start of the paragraph; subtracting the first one puts a later
    // slice at boxY. The runs below use the same shift, which keeps the text layer on the painted
    // lines.
    const double top0 = paragraph.line(from).top;
    paragraph.paint(canvas(), from, to, QPointF(x, boxY - top0));
    for (int i = from; i < to; ++i) {
        const LineBrokenParagraph::Line& line = paragraph.line(i);
        if (line.text.isEmpty()) {
            continue;
        }
        _runs.append(PdfTextRun{line.text, x + line.left, boxY + line.top - top0, line.width, line.height()});
    }
}

void PageFlow::flow(const QString& text, const FlowTextStyle& textStyle, FlowOptions options)
{
    if (text.isEmpty()) {
        return;
    }
    const double w = options.w.value_or(width);
    const double x = px(options.x.value_or(left), w);
    const LineBrokenParagraph paragraph(text, textStyle, options.al, w, rtl);
    const int n = paragraph.lineCount();
    int i = 0;
    while (i < n) {
        // Takes the longest run of lines from i that fits above bottom. With 50 points left and
        // lines of 13.5, three fit (40.5) and a fourth (54) does not, so the rest goes to the next
        // page.
        const double start = paragraph.line(i).top;
        int j = i;
        while (j < n && y + paragraph.line(j).bottom() - start <= bottom()) {
            ++j;
        }
        if (j == i) {
            if (y > top) {
                newPage();
                // Tries the same line again on the fresh page; j is counted anew.
                continue;
            }
            // Taller than a whole page: painted anyway, overflowing it.
            j = i + 1;
        }
        paint(paragraph, i, j, x, y);
        y += paragraph.line(j - 1).bottom() - start;
        if (j < n) {
            newPage();
        }
        i = j;
    }
    // Added without a check, so y may pass bottom; the next flow or ensure then breaks.
    y += options.gap;
}

void PageFlow::paragraphs(const QString& text, const FlowTextStyle& textStyle, double gap)
{
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            y += 0.6 * textStyle.fontSize;
        } else {
            // Only the gap is scaled here, since the font size in textStyle already carries the
            // size step.
            flow(line, textStyle, FlowOptions{FlowAlign::start, gap * templateSizeScale(style.sizeStep), {}, {}});
        }
    }
}

double PageFlow::at(const QString& text, const FlowTextStyle& textStyle, double w, double x, double atY, FlowAlign al)
{
    if (text.isEmpty()) {
        return 0;
    }
    const LineBrokenParagraph paragraph(text, textStyle, al, w, rtl);
    paint(paragraph, 0, paragraph.lineCount(), px(x, w), atY);
    return paragraph.height();
}

double PageFlow::measure(const QString& text, const FlowTextStyle& textStyle, double w) const
{
    if (text.isEmpty()) {
        return 0;
    }
    // Alignment does not affect where lines break, so this equals the height at returns for the
    // same text, style and width.
    return LineBrokenParagraph(text, textStyle, FlowAlign::start, w, rtl).height();
}

void PageFlow::rect(QRgb color, double x, double rectY, double w, double h)
{
    if (QPainter* painter = canvas()) {
        painter->fillRect(QRectF(px(x, w), rectY, w, h), QColor::fromRgba(color));
    }
}

QString PageFlow::label(const QString& key, const QString& fallback) const
{
    const QString value = data.field(QStringLiteral("label.") + key);
    return value.isEmpty() ? fallback : value;
}

QRgb PageFlow::tint() const
{
    // Moves each channel a tenth of the way from white: 55 becomes 235.
    const auto mix = [](int channel) { return int(std::lround(255 + (channel - 255) * 0.1)); };
    return qRgb(mix(qRed(style.accent)), mix(qGreen(style.accent)), mix(qBlue(style.accent)));
}

QRgb PageFlow::onAccent() const
{
    // Relative luminance, in which green weighs most: pure green gives 0.7152 and dark text, pure
    // red 0.2126 and white.
    const double luminance = 0.2126 * linearSrgbChannel(qRed(style.accent)) +
                             0.7152 * linearSrgbChannel(qGreen(style.accent)) + 0.0722 * linearSrgbChannel(qBlue(style.accent));
    return luminance > 0.55 ? darkOnAccent : 0xFFFFFFFF;
}

} // namespace orvel
