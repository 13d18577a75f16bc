/*
 * Turns a document into recorded pages plus the boxes that tell where each block landed. Blocks
 * without a frame run one after another through a single PageFlow, whose y is the shared cursor
 * that the drawing functions move down. Each framed block is then laid out in a PageFlow of its
 * own, and compose() joins those pages over the flowing ones. decorate() comes last, because page
 * numbers and stamp positions depend on the final page count. The layers therefore lie in this
 * order: flow, framed blocks, then header, footer, numbers and stamps.
 */
#include "services/create/create_layout.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "services/create/chart_data.h"
#include "services/create/single_line_text.h"
#include "services/pdf_writers/text_pdf_service.h"

#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace orvel {

namespace {

constexpr QRgb ruleColor = 0xFFD5D8DD;
constexpr QRgb placeholderColor = 0xFFEDEBE6;
constexpr QRgb captionColor = 0xFF5F6368;
constexpr QRgb stampTextColor = 0xFF111111;
const QString pageFamily = QStringLiteral("BricolageGrotesque");
const QString stampFamily = QStringLiteral("JetBrainsMono");

// The pages of one framed block: entry k of pages belongs on document page "page + k".
struct Overlay {
    int page = 0;
    QList<TemplatePageDrawing> pages;
};

// Used for the main flow and for framed blocks alike, so both measure with the same font and
// paper.
TemplateStyle pageStyle(const CreateDocument& document)
{
    TemplateStyle style;
    style.fontFamily = pageFamily;
    style.sizeStep = TemplateSizeStep::medium;
    style.accent = 0xFF1F5FBF;
    style.paper = document.settings.paper;
    return style;
}

FlowAlign flowAlign(CreateAlign align)
{
    switch (align) {
    case CreateAlign::left: return FlowAlign::start;
    case CreateAlign::center: return FlowAlign::center;
    case CreateAlign::right: return FlowAlign::end;
    }
    return FlowAlign::start;
}

// Left edge for something w wide. With left 50, width 500 and w 300, centre gives 150 and right
// gives 250.
double alignedX(const PageFlow& flow, CreateAlign align, double w)
{
    switch (align) {
    case CreateAlign::left: return flow.left;
    case CreateAlign::center: return flow.left + (flow.width - w) / 2;
    case CreateAlign::right: return flow.left + flow.width - w;
    }
    return flow.left;
}

FlowTextStyle textStyle(const PageFlow& flow, bool bold, QRgb colour, double size, bool italic = false,
                        bool underline = false)
{
    FlowTextStyle style = flow.ts(size, bold, colour);
    style.italic = italic;
    style.underline = underline;
    return style;
}

// Serves as the zero-based index of the page being filled, which is how boxes number their pages.
int finishedPages(const PageFlow& flow) { return flow.pageCount() - 1; }

void heading(PageFlow& flow, const HeadingBlock& block, bool keepWithNext)
{
    const QString text = block.text.trimmed();
    if (text.isEmpty()) {
        // An empty heading still takes some height, so it keeps a place on the page and a box to
        // select it by.
        flow.y += 8;
        return;
    }
    const double s = block.level == 2 ? 20 : 28;
    if (keepWithNext) {
        // Asks for room for two heading lines and a little more, so that a heading does not end up
        // alone at the foot of a page: 1.35 * 28 * 2 + 12 = 87.6 for the large size, 66 for the
        // small one.
        flow.ensure(1.35 * s * 2 + 12);
    }
    FlowOptions options;
    options.al = flowAlign(block.align);
    options.gap = 0.35 * s;
    flow.flow(text, textStyle(flow, true, block.color, s), options);
}

void text(PageFlow& flow, const TextBlock& block)
{
    const FlowTextStyle style = textStyle(flow, block.bold, block.color, block.fontSize, block.italic, block.underline);
    FlowTextStyle markerStyle = style;
    markerStyle.underline = false;
    const double f = style.fontSize;
    const double h = style.height;
    const double indent = block.list == CreateListStyle::none ? 0 : 1.8 * f;
    int counter = 0;
    for (const QString& raw : block.text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            // Blank lines add a gap but do not raise the counter, so a numbered list continues
            // across them.
            flow.y += 0.7 * f;
            continue;
        }
        // The break has to come before the marker is drawn, or the marker could stay on the old
        // page while its line moves on. The test against top avoids leaving a page empty when a
        // line fits on no page.
        if (flow.y + h * f > flow.bottom() && flow.y > flow.top) {
            flow.newPage();
        }
        ++counter;
        if (indent > 0) {
            const QString marker = block.list == CreateListStyle::bullet ? QStringLiteral("•")
                                                                         : QString::number(counter) + QLatin1Char('.');
            flow.at(marker, markerStyle, indent - 4, flow.left, flow.y, FlowAlign::start);
        }
        FlowOptions options;
        options.al = flowAlign(block.align);
        options.gap = 0.35 * f;
        options.x = flow.left + indent;
        options.w = flow.width - indent;
        flow.flow(line, style, options);
    }
}

void paintPhoto(PageFlow& flow, const QImage* image, const QRectF& rect)
{
    QPainter* canvas = flow.canvas();
    // Without a canvas nothing is painted, but callers still advance y, so the positions come out
    // the same.
    if (!canvas) {
        return;
    }
    if (image) {
        flow.image(*image, rect);
        return;
    }
    canvas->save();
    canvas->fillRect(rect, QColor::fromRgba(placeholderColor));
    canvas->setPen(QPen(QColor::fromRgba(ruleColor), 1));
    canvas->setBrush(Qt::NoBrush);
    canvas->drawRect(rect);
    canvas->restore();
}

// Until the photo is decoded, its height is taken as 0.6 of the width. At width 500 that is 300,
// while a 1000 x 800 image gives 400, so following blocks can shift once it arrives.
double naturalHeight(const QImage* image, double a)
{
    return image && image->width() > 0 ? a * image->height() / image->width() : 0.6 * a;
}

double captionHeight(const PageFlow& flow, const QString& caption)
{
    const QString trimmed = caption.trimmed();
    // Style and width must match those in paintCaption(), or the reserved height would not fit the
    // drawn text. The 4 is the gap above the caption.
    return trimmed.isEmpty() ? 0 : flow.measure(trimmed, flow.ts(9, false, captionColor), flow.width) + 4;
}

void paintCaption(PageFlow& flow, const PhotoBlock& block, double captionH)
{
    if (captionH > 0) {
        flow.at(block.caption.trimmed(), flow.ts(9, false, captionColor), flow.width, flow.left, flow.y + 4,
                flowAlign(block.align));
        flow.y += captionH;
    }
}

void photo(PageFlow& flow, const PhotoBlock& block, const QImage* image)
{
    double a = flow.width * block.widthFraction;
    const double b = naturalHeight(image, a);
    const double captionH = captionHeight(flow, block.caption);
    // The room of a whole empty page less the caption, not what is left on the current one.
    const double room = flow.bottom() - flow.top - captionH;
    double height = b;
    // Shrinks both sides by one factor: with room 600, a photo 500 x 800 becomes 375 x 600.
    if (b > room && room > 0) {
        a *= room / b;
        height = room;
    }
    // Picture and caption are requested together, so a page change cannot come between them.
    flow.ensure(height + captionH);
    paintPhoto(flow, image, QRectF(alignedX(flow, block.align, a), flow.y, a, height));
    flow.y += height;
    paintCaption(flow, block, captionH);
    flow.y += 8;
}

// Stays on its page instead of breaking. Here the frame sets the width and the block's
// widthFraction is not used. The height is limited by the frame, if it has one, and by the paper
// edge rather than the margin: at y 700 on paper 800 high, 100 is left for photo and caption. At
// least 16 is kept for the picture.
void framedPhoto(PageFlow& flow, const PhotoBlock& block, const QImage* image, std::optional<double> frameHeight)
{
    double a = flow.width;
    const double b = naturalHeight(image, a);
    const double captionH = captionHeight(flow, block.caption);
    const double room =
        std::max(16.0, std::min(frameHeight.value_or(std::numeric_limits<double>::infinity()), flow.ph - flow.y) - captionH);
    double height = b;
    if (b > room) {
        a *= room / b;
        height = room;
    }
    paintPhoto(flow, image, QRectF(alignedX(flow, block.align, a), flow.y, a, height));
    flow.y += height;
    paintCaption(flow, block, captionH);
}

void table(PageFlow& flow, const TableBlock& block)
{
    // A table without columns counts as one, which avoids dividing by zero.
    const int columns = std::max(1, block.columns());
    const double c = flow.width / columns;
    const auto styleOf = [&](int r) { return flow.ts(10.5, r == 0 && block.headerRow); };
    const auto rowHeight = [&](int r) {
        const FlowTextStyle style = styleOf(r);
        // Starting from one line of text gives a row of empty cells a usable height. Cells are
        // measured at the same width, c - 10, at which drawRow() writes them; the 10 is 5 of
        // padding on either side.
        double h = style.fontSize * style.height;
        for (const QString& cell : block.cells.value(r)) {
            if (!cell.isEmpty()) {
                h = std::max(h, flow.measure(cell, style, c - 10));
            }
        }
        return h + 10;
    };
    const auto drawRow = [&](int r, double height) {
        const FlowTextStyle style = styleOf(r);
        if (block.headerRow && r == 0) {
            flow.rect(flow.tint(), flow.left, flow.y, flow.width, height);
        }
        const QStringList& cells = block.cells.at(r);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            flow.at(cells[i], style, c - 10, flow.left + double(i) * c + 5, flow.y + 5, FlowAlign::start);
        }
        flow.rect(ruleColor, flow.left, flow.y + height - 1, flow.width, 1);
        // Rows draw their own lower line, so only row 0 needs an upper one. A header repeated on a
        // new page is row 0 again and gets it too.
        if (r == 0) {
            flow.rect(ruleColor, flow.left, flow.y, flow.width, 1);
        }
        for (int k = 0; k <= columns; ++k) {
            // The last vertical line is moved in by its own thickness, so it stays inside the
            // table's width.
            const double x = flow.left + k * c - (k == columns ? 1 : 0);
            flow.rect(ruleColor, x, flow.y, 1, height);
        }
        flow.y += height;
    };
    for (int r = 0; r < block.cells.size(); ++r) {
        const double height = rowHeight(r);
        bool broke = false;
        // A row is not split by this loop: it moves to a new page as a whole. On a page still
        // empty it is drawn even if too tall, since another page would offer no more room.
        if (flow.y + height > flow.bottom() && flow.y > flow.top) {
            flow.newPage();
            broke = true;
        }
        if (block.headerRow && r > 0 && broke) {
            drawRow(0, rowHeight(0));
        }
        drawRow(r, height);
    }
    flow.y += 8;
}

// Leaves flow.y alone; both callers move it by the height they chose.
void drawChart(PageFlow& flow, const ChartBlock& block, double x, double w, double h)
{
    if (QPainter* canvas = flow.canvas()) {
        canvas->save();
        canvas->translate(x, flow.y);
        // Its texts join the page's text layer, as the flowing text does.
        QList<PdfTextRun> runs;
        paintChart(canvas, QSizeF(w, h), block, &runs);
        canvas->restore();
        flow.addRuns(runs);
    }
}

void chart(PageFlow& flow, const ChartBlock& block)
{
    double w = flow.width * block.widthFraction;
    double h = block.height;
    const double room = flow.bottom() - flow.top;
    // Scaled like a photo when taller than a whole page: at room 500, a chart 480 x 600 becomes
    // 400 x 500.
    if (h > room && room > 0) {
        w *= room / h;
        h = room;
    }
    flow.ensure(h);
    drawChart(flow, block, alignedX(flow, block.align, w), w, h);
    flow.y += h + 8;
}

void framedChart(PageFlow& flow, const ChartBlock& block, std::optional<double> frameHeight)
{
    // Only the height is limited, by the frame or the block's own height and by the paper edge;
    // the width stays that of the frame.
    const double h = std::max(16.0, std::min(frameHeight.value_or(block.height), flow.ph - flow.y));
    drawChart(flow, block, flow.left, flow.width, h);
    flow.y += h;
}

// The pointer leads into the hash and holds only while the hash is unchanged. No name, a photo not
// decoded yet and a null image all give nullptr.
const QImage* imageOf(const std::optional<QString>& name, const QHash<QString, QImage>& images)
{
    if (!name) {
        return nullptr;
    }
    const auto it = images.constFind(*name);
    return it == images.constEnd() || it->isNull() ? nullptr : &*it;
}

// The start of a block's boxes, moved to the next page when the first page
// change comes before anything of the block landed on its start page.
struct BoxStart {
    int page = 0;
    double y = 0;
    bool watched = false;

    void onNewPage(const PageFlow& flow)
    {
        if (watched) {
            return;
        }
        watched = true;
        // If the cursor had not passed the start when the page ended, nothing of the block is on
        // that page, and its box begins at the top of the next. The 0.01 absorbs rounding.
        if (finishedPages(flow) == page + 1 && flow.lastY <= y + 0.01) {
            page += 1;
            y = flow.top;
        }
    }
};

void flowBlock(PageFlow& flow, const CreateBlock& block, const QHash<QString, QImage>& images,
               QList<CreateBlockBox>& boxes)
{
    if (block.is<PageBreakBlock>()) {
        // The break gets a box on the page it ends, so it can be selected there.
        boxes.append({block.id, finishedPages(flow), QRectF(flow.left, flow.y, flow.width, 14)});
        // A break at the top of a page adds none, so two breaks in a row do not leave a blank
        // page.
        if (flow.y > flow.top) {
            flow.newPage();
        }
        return;
    }
    BoxStart start{finishedPages(flow), flow.y};
    // The callback refers to the local start, so it is cleared again below before the function
    // returns.
    flow.onNewPage = [&] { start.onNewPage(flow); };
    if (const auto* h = block.as<HeadingBlock>()) {
        heading(flow, *h, true);
    } else if (const auto* t = block.as<TextBlock>()) {
        text(flow, *t);
    } else if (const auto* p = block.as<PhotoBlock>()) {
        photo(flow, *p, imageOf(p->image, images));
    } else if (const auto* tb = block.as<TableBlock>()) {
        table(flow, *tb);
    } else if (const auto* c = block.as<ChartBlock>()) {
        chart(flow, *c);
    } else if (const auto* s = block.as<SpacerBlock>()) {
        flow.y += s->height;
        if (flow.y > flow.bottom()) {
            flow.newPage();
        }
    } else if (block.is<DividerBlock>()) {
        if (flow.y + 14 > flow.bottom() && flow.y > flow.top) {
            flow.newPage();
        }
        flow.rect(ruleColor, flow.left, flow.y + 6, flow.width, 1);
        flow.y += 14;
    }
    flow.onNewPage = nullptr;
    const int current = finishedPages(flow);
    // Adds one box for each page the block touches. With top 50 and bottom 750, a block from page
    // 1 at 700 to page 3 at 120 gets 700 to 750, 50 to 750 and 50 to 120.
    for (int i = start.page; i <= current; ++i) {
        const double top = i == start.page ? start.y : flow.top;
        double bottom = i == current ? flow.y : flow.bottom();
        // At least 8 high, so that a block with no visible content can still be hit.
        bottom = std::max(bottom, top + 8);
        boxes.append({block.id, i, QRectF(QPointF(flow.left, top), QPointF(flow.left + flow.width, bottom))});
    }
}

Overlay framedBlock(const CreateDocument& document, const CreateBlock& block, const CreateFrame& frame,
                    const QHash<QString, QImage>& images, QList<CreateBlockBox>& boxes)
{
    PageFlow flow(TemplateData{}, pageStyle(document), document.settings.margin, true);
    flow.left = frame.x * flow.pw;
    flow.width = frame.width * flow.pw;
    const double y0 = frame.y * flow.ph;
    flow.y = y0;
    if (frame.height) {
        flow.limit = y0 + *frame.height;
    }
    // Taken before drawing, because the first page change removes the limit, while the first
    // page's box still needs this bottom.
    const double bottom0 = flow.bottom();
    BoxStart start{0, y0};
    flow.onNewPage = [&] {
        flow.limit.reset(); // later pages run to the normal bottom
        start.onNewPage(flow);
    };
    if (const auto* c = block.as<ChartBlock>()) {
        framedChart(flow, *c, frame.height);
    } else if (const auto* s = block.as<SpacerBlock>()) {
        flow.y += s->height;
    } else if (block.is<DividerBlock>()) {
        flow.rect(ruleColor, flow.left, flow.y + 6, flow.width, 1);
        flow.y += 14;
    } else if (const auto* tb = block.as<TableBlock>()) {
        table(flow, *tb);
    } else if (const auto* p = block.as<PhotoBlock>()) {
        framedPhoto(flow, *p, imageOf(p->image, images), frame.height);
    } else if (const auto* t = block.as<TextBlock>()) {
        text(flow, *t);
    } else if (const auto* h = block.as<HeadingBlock>()) {
        heading(flow, *h, false);
    }
    flow.onNewPage = nullptr;
    const int current = finishedPages(flow);
    for (int i = start.page; i <= current; ++i) {
        const double top = i == start.page ? start.y : flow.top;
        double bottom = i == current ? flow.y : (i > 0 ? flow.ph - flow.margin : bottom0);
        // A block that stayed on one page shows the whole frame as its box, not just the content:
        // one line of text in a frame 200 high gets a box 200 high, cut at the paper edge.
        if (frame.height && current == 0 && i == 0) {
            bottom = std::min(y0 + *frame.height, flow.ph);
        }
        bottom = std::max(bottom, top + 8);
        boxes.append({block.id, frame.page + i, QRectF(QPointF(flow.left, top), QPointF(flow.left + flow.width, bottom))});
    }
    return Overlay{frame.page, flow.finish()};
}

QList<TemplatePageDrawing> compose(QList<TemplatePageDrawing> flowPages, QList<Overlay> overlays,
                                   const CreatePageSettings& settings, int minPages)
{
    if (overlays.isEmpty() && flowPages.size() >= minPages) {
        return flowPages;
    }
    // The page count covers the flow, the requested minimum and the furthest framed block. Two
    // flow pages and an overlay of 2 pages starting at index 3 give 5 pages.
    qsizetype count = std::max<qsizetype>(flowPages.size(), minPages);
    for (const Overlay& overlay : overlays) {
        count = std::max<qsizetype>(count, overlay.page + overlay.pages.size());
    }
    if (count > CreateDocument::maxPages) {
        throw AppException(currentL10n()->coreErrTooManyPages());
    }
    QList<TemplatePageDrawing> pages;
    pages.reserve(count);
    QPicture blank;
    for (qsizetype j = 0; j < count; ++j) {
        TemplatePageDrawing drawing;
        drawing.width = settings.paperWidth();
        drawing.height = settings.paperHeight();
        // Layers are joined, not painted again: every page is recorded once.
        if (j < flowPages.size()) {
            drawing = flowPages[j];
            // The page was just taken over into drawing, so the source gives up its own hold
            // before the layers are joined.
            flowPages[j].release();
        } else {
            // The white background is recorded once, when first needed, and reused for the other
            // added pages.
            if (blank.isNull()) {
                QPainter white(&blank);
                white.fillRect(QRectF(0, 0, drawing.width, drawing.height), Qt::white);
            }
            drawing.picture.appendVector(blank);
        }
        // Overlays are appended in document order, so a later framed block covers an earlier one.
        // Their text runs go along to the same page.
        for (const Overlay& overlay : overlays) {
            const qsizetype k = j - overlay.page;
            if (k >= 0 && k < overlay.pages.size()) {
                drawing.picture.append(overlay.pages[k].picture);
                drawing.runs.append(overlay.pages[k].runs);
            }
        }
        pages.append(std::move(drawing));
    }
    return pages;
}

void line(QPainter& canvas, QList<PdfTextRun>& runs, const QString& text, FlowAlign align, double x, double y, double width)
{
    const bool rtl = TextPdfService::isRightToLeft(text);
    const SingleLineText laid(text, SingleLineText::font(pageFamily, 9), captionColor, width,
                              rtl ? Qt::RightToLeft : Qt::LeftToRight, 1.2);
    if (laid.isEmpty()) {
        return;
    }
    // Start is the left edge for left-to-right text and the right edge for
    // right-to-left text.
    const bool atLeft = (align == FlowAlign::start) != rtl;
    // For a left-to-right page number 20 wide in a field of 60, end alignment gives an offset of
    // 40. The text run below uses the same offset, so the text layer lies on the drawn words.
    const double offset = align == FlowAlign::center ? (width - laid.width()) / 2 : atLeft ? 0 : width - laid.width();
    laid.draw(&canvas, QPointF(x + offset, y));
    runs.append(PdfTextRun{laid.text(), x + offset, y, laid.width(), laid.height()});
}

// Shared by stamp() and stampTextAspect(). The size only sets the scale of measuring, since
// stamp() scales the result to the wanted width.
QFont stampFont() { return SingleLineText::font(stampFamily, 100, QFont::Medium); }

void stamp(PagePictureRecorder& recorder, QList<PdfTextRun>& runs, const CreateStamp& stamp,
           const QHash<QString, QImage>& images, double W, double H)
{
    const double w = stamp.width * W;
    const double h = w / stamp.aspect;
    // Limited again here against the actual page, because paper settings can change after a stamp
    // was placed.
    const double x = std::clamp(stamp.x * W, 0.0, std::max(0.0, W - w));
    const double y = std::clamp(stamp.y * H, 0.0, std::max(0.0, H - h));
    if (stamp.image) {
        // An image stamp whose picture is not decoded yet draws nothing, unlike a photo block,
        // which shows a placeholder.
        if (const QImage* image = imageOf(stamp.image, images)) {
            recorder.drawImage(QRectF(x, y, w, h), *image);
        }
        return;
    }
    QPainter& canvas = *recorder.painter();
    const SingleLineText laid(stamp.text, stampFont(), stampTextColor);
    if (laid.isEmpty()) {
        return;
    }
    // The 30 is padding of 15 on both sides. Text 270 wide in a stamp 150 wide gives s = 0.5, so
    // it starts 7.5 inside the edge. The run below repeats this scaling in page units.
    const double s = w / (laid.width() + 30);
    canvas.save();
    canvas.translate(x, y);
    canvas.scale(s, s);
    laid.draw(&canvas, QPointF(15, 15));
    canvas.restore();
    runs.append(PdfTextRun{laid.text(), x + 15 * s, y + 15 * s, laid.width() * s, laid.height() * s});
}

QList<TemplatePageDrawing> decorate(QList<TemplatePageDrawing> pages, const CreatePageSettings& settings,
                                    const QList<CreateStamp>& stamps, const QHash<QString, QImage>& images)
{
    const QString header = settings.header.trimmed();
    const QString footer = settings.footer.trimmed();
    if (header.isEmpty() && footer.isEmpty() && !settings.pageNumbers && stamps.isEmpty()) {
        return pages;
    }
    const qsizetype count = pages.size();
    for (qsizetype b = 0; b < count; ++b) {
        TemplatePageDrawing& page = pages[b];
        const double W = page.width;
        const double H = page.height;
        const double m = settings.margin;
        // Width kept free at the right for the page number. On paper 600 wide with margin 40, T is
        // 520, so the footer gets 452 and the number field starts at 500.
        const double n = settings.pageNumbers ? 60 : 0;
        const double T = W - 2 * m;
        // Only the decoration is recorded here, on top of the page's layers.
        PagePictureRecorder recorder;
        QPainter& canvas = *recorder.painter();
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setRenderHint(QPainter::TextAntialiasing);
        if (!header.isEmpty()) {
            // Sits around the middle of the margin: margin 40 puts the header at 14 and, on a page
            // 800 high, the footer at 774.
            line(canvas, page.runs, header, FlowAlign::start, m, m / 2 - 6, T);
        }
        if (!footer.isEmpty()) {
            line(canvas, page.runs, footer, FlowAlign::start, m, H - m / 2 - 6, T - n - 8);
        }
        if (settings.pageNumbers) {
            line(canvas, page.runs, QString::number(b + 1) + QStringLiteral(" / ") + QString::number(count),
                 FlowAlign::end, m + T - n, H - m / 2 - 6, n);
        }
        for (const CreateStamp& s : stamps) {
            // A stamp set on a page that no longer exists moves to the last one: index 5 in a
            // document of 3 pages is drawn on index 2.
            if (std::min<qsizetype>(s.page, count - 1) == b) {
                stamp(recorder, page.runs, s, images, W, H);
            }
        }
        page.picture.append(recorder.finish());
    }
    return pages;
}

} // namespace

QList<CreateBlockBox> CreateLayout::boxesOf(const QString& id) const
{
    // Boxes keep the order in which they were recorded, so the first one found is where the block
    // starts.
    QList<CreateBlockBox> found;
    for (const CreateBlockBox& box : boxes) {
        if (box.id == id) {
            found.append(box);
        }
    }
    return found;
}

void CreateLayout::dispose()
{
    for (TemplatePageDrawing& page : pages) {
        page.release();
    }
    pages.clear();
}

CreateLayout layoutCreateDocument(const CreateDocument& document, const QHash<QString, QImage>& images)
{
    CreateLayout layout;
    PageFlow flow(TemplateData{}, pageStyle(document), document.settings.margin);
    for (const CreateBlock& block : document.blocks) {
        // Page breaks act on the flow even if they carry a frame; the second loop skips them by
        // the opposite test.
        if (!block.frame || block.is<PageBreakBlock>()) {
            flowBlock(flow, block, images, layout.boxes);
        }
    }
    QList<Overlay> overlays;
    try {
        for (const CreateBlock& block : document.blocks) {
            if (block.frame && !block.is<PageBreakBlock>()) {
                overlays.append(framedBlock(document, block, *block.frame, images, layout.boxes));
            }
        }
    } catch (...) {
        // A failing framed block means finish() is never reached, so the main flow is ended here
        // before the error goes on.
        flow.discard();
        throw;
    }
    QList<TemplatePageDrawing> pages = compose(flow.finish(), std::move(overlays), document.settings, document.minPages);
    layout.pages = decorate(std::move(pages), document.settings, document.stamps, images);
    return layout;
}

// Width by height including the same padding of 15 that stamp() draws with. Text 270 x 120 gives
// 300 / 150 = 2. Font and padding must stay equal in both places, or the text would no longer fit
// its stamp.
double stampTextAspect(const QString& text)
{
    const SingleLineText laid(text, stampFont(), stampTextColor);
    return (laid.width() + 30) / (laid.height() + 30);
}

} // namespace orvel
