#include "services/templates/line_broken_paragraph.h"

#include "services/pdf_writers/text_pdf_service.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextOption>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace orvel {

namespace {

// An image at 72 dpi makes one layout unit one point.
constexpr int kFlowDotsPerMeter = 2835;
// Widths are compared with a little slack, so a line measured at exactly
// the box width is not pushed onto the next line by rounding.
constexpr double kWidthSlack = 0.01;

// The faces that draw what the shipped families have no glyphs for, asked
// for before the platform's own fallback (which would take DejaVu Sans for
// Arabic and split words over two faces).
const QStringList& flowScriptFallbacks()
{
    static const QStringList faces{QStringLiteral("Noto Naskh Arabic UI"), QStringLiteral("Lohit Devanagari")};
    return faces;
}

std::unique_ptr<QTextLayout> shapedFlowLine(const QString& text, const QFont& font, bool rtl)
{
    auto layout = std::make_unique<QTextLayout>(text, font, LineBrokenParagraph::layoutDevice());
    QTextOption option;
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

QString withoutTrailingSpace(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end).toString();
}

// Offsets where ICU's iterator of the given kind allows a break, after 0.
std::vector<qsizetype> breakOffsets(const QString& text, bool lines)
{
    std::vector<qsizetype> found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(lines ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
                                                 : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                                                               status));
    if (U_FAILURE(status) || !it) {
        // Without ICU data every code unit is a boundary: still laid out,
        // only broken anywhere.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            found.push_back(i);
        }
        return found;
    }
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(unicode);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        found.push_back(qsizetype(b));
    }
    return found;
}

} // namespace

QFont FlowTextStyle::font() const
{
    QFont font(fontFamily);
    font.setFamilies(QStringList{fontFamily} + flowScriptFallbacks());
    font.setPointSizeF(std::max(0.1, fontSize));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QPaintDevice* LineBrokenParagraph::layoutDevice()
{
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_RGBA8888);
        image->setDotsPerMeterX(kFlowDotsPerMeter);
        image->setDotsPerMeterY(kFlowDotsPerMeter);
        return image;
    }();
    return device;
}

LineBrokenParagraph::LineBrokenParagraph(const QString& text, const FlowTextStyle& style, FlowAlign align, double width,
                             bool rtlLayout)
    : _style(style), _font(style.font()), _align(align), _width(std::max(0.0, width)),
      _rtl(rtlLayout || TextPdfService::isRightToLeft(text))
{
    if (text.isEmpty()) {
        return;
    }
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = normalised.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = feed < 0 ? normalised.size() : feed;
        breakSegment(normalised.mid(start, end - start), start);
        if (feed < 0) {
            break;
        }
        start = feed + 1;
    }
}

LineBrokenParagraph::~LineBrokenParagraph() = default;

double LineBrokenParagraph::height() const { return _lines.empty() ? 0 : _lines.back().bottom(); }

double LineBrokenParagraph::measure(const QString& text) const
{
    if (text.isEmpty()) {
        return 0;
    }
    const auto layout = shapedFlowLine(text, _font, _rtl);
    return layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0;
}

void LineBrokenParagraph::breakSegment(const QString& segment, qsizetype offset)
{
    if (segment.isEmpty()) {
        addLine(offset, QString());
        return;
    }
    const std::vector<qsizetype> breaks = breakOffsets(segment, true);
    const auto fits = [&](qsizetype from, qsizetype to) {
        return measure(withoutTrailingSpace(QStringView(segment).mid(from, to - from))) <= _width + kWidthSlack;
    };
    qsizetype start = 0;
    auto first = breaks.begin();
    while (start < segment.size()) {
        first = std::upper_bound(first, breaks.end(), start);
        if (first == breaks.end()) {
            break;
        }
        // The furthest break whose line fits (widths grow with the line):
        // galloping from the first break keeps every measured text about a
        // line long, then a binary search inside the last step.
        auto lo = first; // fits, once checked
        auto hi = breaks.end(); // does not fit
        if (!fits(start, *first)) {
            hi = first;
        } else {
            std::ptrdiff_t step = 1;
            while (breaks.end() - 1 - lo > 0) {
                const auto probe = lo + std::min(step, breaks.end() - 1 - lo);
                if (!fits(start, *probe)) {
                    hi = probe;
                    break;
                }
                lo = probe;
                step *= 2;
            }
            ++lo;
            while (lo < hi) {
                const auto mid = lo + (hi - lo) / 2;
                if (fits(start, *mid)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
        }
        qsizetype end = 0;
        if (hi != first) {
            end = *(hi - 1);
        } else {
            // A word wider than the box: as many whole graphemes as fit, at
            // least one.
            const QString word = segment.mid(start, *first - start);
            const std::vector<qsizetype> graphemes = breakOffsets(word, false);
            end = start + (graphemes.empty() ? word.size() : graphemes.front());
            for (const qsizetype g : graphemes) {
                if (g > graphemes.front() && fits(start, start + g)) {
                    end = start + g;
                } else if (g > graphemes.front()) {
                    break;
                }
            }
        }
        addLine(offset + start, withoutTrailingSpace(QStringView(segment).mid(start, end - start)));
        start = end;
    }
}

void LineBrokenParagraph::addLine(qsizetype start, const QString& text)
{
    Line line;
    line.start = start;
    line.text = text;
    double ascent = 0;
    double descent = 0;
    auto layout = shapedFlowLine(text.isEmpty() ? QStringLiteral(" ") : text, _font, _rtl);
    if (layout->lineCount() > 0) {
        const QTextLine shaped = layout->lineAt(0);
        ascent = shaped.ascent();
        descent = shaped.descent();
        line.width = text.isEmpty() ? 0 : shaped.naturalTextWidth();
    }
    if (ascent + descent <= 0) {
        const QFontMetricsF metrics(_font, layoutDevice());
        ascent = metrics.ascent();
        descent = metrics.descent();
    }
    // The line box is the font size times the style's height, the face's own
    // ascent and descent sharing it in their proportion.
    const double box = _style.fontSize * _style.height;
    const double share = ascent + descent > 0 ? ascent / (ascent + descent) : 0.8;
    line.ascent = box * share;
    line.descent = box - line.ascent;
    line.top = _lines.empty() ? 0 : _lines.back().bottom();
    // Start and end follow the paragraph's direction.
    const double room = _width - line.width;
    switch (_align) {
    case FlowAlign::start:
        line.left = _rtl ? room : 0;
        break;
    case FlowAlign::end:
        line.left = _rtl ? 0 : room;
        break;
    case FlowAlign::center:
        line.left = room / 2;
        break;
    }
    _lines.push_back(line);
    _layouts.push_back(std::move(layout));
}

void LineBrokenParagraph::paint(QPainter* painter, int from, int to, QPointF origin) const
{
    painter->save();
    painter->setPen(QColor::fromRgba(_style.color));
    for (int i = std::max(0, from); i < std::min(to, lineCount()); ++i) {
        const Line& line = _lines.at(std::size_t(i));
        if (line.text.isEmpty()) {
            continue;
        }
        const QTextLayout& layout = *_layouts.at(std::size_t(i));
        const QTextLine shaped = layout.lineAt(0);
        // The shaped line's own baseline sits at its ascent; move it onto the
        // line box's baseline and its natural left edge onto the line's left.
        const QPointF at(origin.x() + line.left - shaped.naturalTextRect().left(),
                         origin.y() + line.baseline() - shaped.ascent());
        layout.draw(painter, at);
    }
    painter->restore();
}

} // namespace orvel
