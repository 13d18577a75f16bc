/*
 * Turns plain text into a PDF whose pages are grey pictures with text runs laid over them. create
 * normalises the text, takes it from Segments piece by piece, breaks each piece into lines with
 * QTextLayout and draws as many lines as fit onto the page open in Layout. endPage closes that
 * page, has its picture compressed on a worker and adds it to the finished pages, which are
 * written out together at the end. Layout is shared by create and endPage, and its cursor y
 * returns to zero whenever an open page ends.
 */
#include "services/pdf_writers/text_pdf_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/jobs/job_context.h"
#include "services/pdf_writers/pdf_image_writer.h"
#include "services/library/storage_service.h"

#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QCoroFuture>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvel {

namespace {

// Pixels per point: a page 595 points wide becomes 1653 pixels wide.
constexpr double kScale = 200.0 / 72.0;
// Counted in UTF-16 units after tabs have been widened, so a tab costs four.
constexpr qsizetype kMaxCharacters = 400000;
// Four bytes for each of the 400,000 characters allowed, so the size test refuses a file only when
// it is beyond that ratio.
constexpr qint64 kMaxFileBytes = 1600000;
constexpr int kMaxPages = 200;
constexpr qsizetype kSegmentLength = 5000;
constexpr double kMinTextArea = 100;
// Images at 72 dpi make one layout unit one point; the painter scales to 200 dpi.
constexpr int kDotsPerMeterAt72Dpi = 2835;

AppException userError(QString text) { return AppException(std::move(text)); }

// endsLine is false for the earlier pieces of a line that was cut, so that create adds the gap
// between lines only after the last piece.
struct Segment {
    QString text;
    bool endsLine = false;
};

// Cuts the normalised text into segments lazily: a line of at most 5,000
// characters is one segment; a longer one is cut after its last space within
// the first 5,000 characters, or at 5,000 (4,999 before a surrogate pair).
class Segments {
public:
    // Keeps a reference, so the text must outlive this object and stay unchanged.
    explicit Segments(const QString& text) : _text(text) {}

    std::optional<Segment> next()
    {
        // _done tells a finished text from one that ends in a line feed: "a" with a line feed
        // after it gives "a" and then one empty segment.
        if (_pos > _text.size() || (_pos == _text.size() && _done)) {
            return std::nullopt;
        }
        // The line end is searched for once per line and kept while a long line is cut up; the
        // initial -1 forces the first search.
        if (_lineEnd < _pos) {
            _lineEnd = _text.indexOf(QLatin1Char('\n'), _pos);
            if (_lineEnd < 0) {
                _lineEnd = _text.size();
            }
        }
        const qsizetype rest = _lineEnd - _pos;
        if (rest <= kSegmentLength) {
            Segment segment{_text.mid(_pos, rest), true};
            if (_lineEnd == _text.size()) {
                _done = true;
                _pos = _text.size();
            } else {
                _pos = _lineEnd + 1;
            }
            return segment;
        }
        const QStringView window = QStringView(_text).mid(_pos, kSegmentLength + 1);
        qsizetype cut = window.lastIndexOf(QLatin1Char(' '), kSegmentLength);
        // The space stays with the piece before it: one at index 4990 gives 4991 characters. A
        // space at index 0 does not count, as it would split off a piece holding nothing else.
        if (cut > 0) {
            cut += 1;
        } else {
            cut = kSegmentLength;
            // The last unit of the piece is the first half of a pair, so it is left for the next
            // piece together with its second half.
            if (_text.at(_pos + kSegmentLength - 1).isHighSurrogate()) {
                cut -= 1;
            }
        }
        Segment segment{_text.mid(_pos, cut), false};
        _pos += cut;
        return segment;
    }

private:
    const QString& _text;
    qsizetype _pos = 0;
    qsizetype _lineEnd = -1;
    bool _done = false;
};

// Expects four bytes per pixel in the order red, green, blue, alpha, as startPage makes them. The
// weights 77, 151 and 28 add up to 256, so the shift by 8 keeps white at 255. Alpha is ignored
// because pages are filled with opaque white. An empty result means that compression failed.
QByteArray greyDeflated(QImage image)
{
    const int width = image.width();
    const int height = image.height();
    QByteArray grey(qsizetype(width) * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(grey.data());
    for (int y = 0; y < height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + 4 * x;
            *out++ = static_cast<unsigned char>((77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8);
        }
    }
    // Lets go of the picture before the output buffer is allocated; a page of 1653 by 2339 pixels
    // takes about 15 MB.
    image = QImage();
    // compressBound gives the worst case, so one call is enough; size then holds the real length
    // for the resize below.
    uLongf size = compressBound(uLong(grey.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(grey.constData()),
                  uLong(grey.size()), 6) != Z_OK) {
        return {};
    }
    packed.resize(qsizetype(size));
    return packed;
}

// The state of one layout: the finished pages, the page being drawn (a
// 200-dpi picture of the whole page and the text runs of its lines) and the
// vertical cursor in points from the top of the text area.
struct Layout {
    TextPdfOptions options;
    QSize pixels;
    std::shared_ptr<const AppLocalizations> l10n;
    QList<PdfImagePage> pages;
    QImage image; // null while no page is open
    // Paints on image above, so it must be declared after it: members are destroyed in reverse
    // order, and an exception with a page open then ends the painter before its picture goes.
    std::unique_ptr<QPainter> painter;
    QList<PdfTextRun> runs;
    double y = 0;

    bool isOpen() const { return painter != nullptr; }

    // Does nothing while a page is open, so create can call it before each block.
    void startPage()
    {
        if (isOpen()) {
            return;
        }
        image = QImage(pixels, QImage::Format_RGBA8888);
        image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
        image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
        image.fill(Qt::white);
        painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->scale(kScale, kScale);
    }
};

// Ends the open page, if any: its raster goes to a worker for grey
// conversion and compression.
JobTask<void> endPage(Layout* state)
{
    // With no page open, y is left as it is.
    if (!state->isOpen()) {
        co_return;
    }
    // The painter has to finish before the picture it draws on is moved away.
    state->painter->end();
    state->painter.reset();
    QImage image = std::move(state->image);
    state->image = QImage();
    QList<PdfTextRun> runs = std::move(state->runs);
    state->runs.clear();
    state->y = 0;
    // A picture that could not be allocated is null, and it shows up only here.
    if (image.isNull() || image.size() != state->pixels) {
        throw AppException(state->l10n->coreErrDrawPage(), true);
    }
    const QByteArray grey = co_await QtConcurrent::run(&greyDeflated, std::move(image));
    if (grey.isEmpty()) {
        throw AppException(state->l10n->coreErrDrawPage(), true);
    }
    PdfImagePage page;
    page.width = state->options.pageWidth;
    page.height = state->options.pageHeight;
    page.raster = PdfRaster{grey, state->pixels.width(), state->pixels.height(), true, QStringLiteral("FlateDecode")};
    page.textRuns = std::move(runs);
    state->pages.append(std::move(page));
    // Tested after the page is added, so 200 pages pass and the 201st throws.
    if (state->pages.size() > kMaxPages) {
        throw userError(state->l10n->coreErrTooManyPages());
    }
}

} // namespace

// QFileInfo gives size 0 for a file that does not exist, so a missing file passes this test. The
// co_return makes the function a coroutine, which carries the exception in its task.
JobTask<void> TextPdfService::checkFileSize(QString file)
{
    if (QFileInfo(file).size() > kMaxFileBytes) {
        throw userError(currentL10n()->coreErrTooMuchText());
    }
    co_return;
}

// The first letter decides; digits, blanks and punctuation before it are passed over. "12"
// followed by a Hebrew letter is right-to-left even if Latin text comes later, and text without
// letters is left-to-right.
bool TextPdfService::isRightToLeft(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isLetter(c)) {
            // The ranges cover Hebrew, Arabic and their neighbouring scripts, then the Hebrew and
            // Arabic presentation forms.
            return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
        }
    }
    return false;
}

JobTask<TextPdfResult> TextPdfService::create(QString text, QString name, TextPdfOptions options, JobContext job)
{
    const auto l10n = currentL10n();
    // The pairs go first; otherwise each would turn into two line feeds and add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    if (text.trimmed().isEmpty()) {
        throw userError(l10n->coreErrNoText());
    }
    if (text.size() > kMaxCharacters) {
        throw userError(l10n->coreErrTooMuchText());
    }
    const double areaWidth = options.pageWidth - 2 * options.margin;
    const double areaHeight = options.pageHeight - 2 * options.margin;
    // Written as a negated comparison so that a size that is not a number is refused too.
    if (!(areaWidth >= kMinTextArea) || !(areaHeight >= kMinTextArea)) {
        throw userError(l10n->coreErrMargins());
    }

    QFont font = options.monospace ? QFont(QStringLiteral("JetBrainsMono")) : QGuiApplication::font();
    font.setPointSizeF(options.fontSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    const double lineHeight = 1.4 * options.fontSize;
    // Gives the layout the same 72 dpi as the page pictures, so that measured widths and drawn
    // glyphs agree and one unit is one point.
    QImage layoutDevice(1, 1, QImage::Format_RGBA8888);
    layoutDevice.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    layoutDevice.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    const QSize pixels(qRound(options.pageWidth * kScale), qRound(options.pageHeight * kScale));

    Layout state;
    state.options = options;
    state.pixels = pixels;
    state.l10n = l10n;
    // An alias: endPage sets it back to zero through state.
    double& y = state.y;

    Segments segments(text);
    qint64 count = 0;
    while (const auto segment = segments.next()) {
        job.checkCancelled();
        ++count;
        // A zero sleep is a point to give way, so a long text or a large piece does not hold the
        // thread throughout.
        if (count % 50 == 0 || segment->text.size() > 2500) {
            co_await jobSleep(std::chrono::milliseconds(0));
        }
        if (segment->text.trimmed().isEmpty()) {
            // A blank line takes a full line height without the extra gap. If it would cross the
            // bottom it ends the page, and the new page starts at y 0 without it.
            y += lineHeight;
            if (y > areaHeight) {
                co_await endPage(&state);
            }
            state.startPage();
            continue;
        }

        QTextLayout layout(segment->text, font, &layoutDevice);
        QTextOption option;
        const bool rtl = isRightToLeft(segment->text);
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // AlignAbsolute keeps Qt from swapping left and right for right-to-left text.
        option.setAlignment(rtl ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int m = 0;; ++m) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(areaWidth);
            // Each line box is 1.4 × the font size, the font's own height centred in it.
            const double extra = lineHeight - (line.ascent() + line.descent());
            // With a font size of 10 the box is 14 high; a font height of 12 leaves 2, so the line
            // starts 1 below the top of its box.
            line.setPosition(QPointF(0, m * lineHeight + extra / 2));
        }
        layout.endLayout();
        const int lines = layout.lineCount();
        const auto lineTop = [&](int m) { return m * lineHeight; };
        const auto lineBottom = [&](int m) { return (m + 1) * lineHeight; };

        // j is the first line not yet drawn and k the end of the block that still fits. With an
        // area of 700, lines of 14 and y at 672, two lines fit and the rest go to the next page.
        for (int j = 0; j < lines;) {
            const double top = lineTop(j);
            int k = j;
            while (k < lines && !(y + lineBottom(k) - top > areaHeight)) {
                ++k;
            }
            if (k == j) {
                // Nothing fits below what is already there. A y other than zero implies an open
                // page, so endPage resets it and the same line is tried again on an empty page.
                if (y != 0) {
                    co_await endPage(&state);
                    continue;
                }
                // Even an empty page is too low for this line. It is drawn all the same, as the
                // loop would otherwise never move on.
                k = j + 1;
            }
            state.startPage();
            const double blockHeight = lineBottom(k - 1) - top;
            QPainter& painter = *state.painter;
            painter.save();
            // draw paints the whole layout each time; the clip lets only lines j to k - 1 show,
            // and the shift below brings line j to the cursor.
            painter.setClipRect(QRectF(options.margin, options.margin + y, areaWidth, blockHeight));
            painter.translate(options.margin, options.margin + y - top);
            painter.setPen(Qt::black);
            layout.draw(&painter, QPointF(0, 0));
            painter.restore();
            for (int m = j; m < k; ++m) {
                const QTextLine line = layout.lineAt(m);
                // Trailing spaces would stretch the invisible run past the visible text.
                QString lineText = segment->text.mid(line.textStart(), line.textLength());
                while (!lineText.isEmpty() && lineText.back().isSpace()) {
                    lineText.chop(1);
                }
                const QRectF natural = line.naturalTextRect();
                // Runs are placed in points from the page's top left corner, so the margin is
                // added and the block's top taken off, matching the shift used for drawing. The
                // natural rectangle gives the real left edge of right-aligned lines.
                state.runs.append(PdfTextRun{lineText, natural.left() + options.margin,
                                             y + options.margin + lineTop(m) - top, line.naturalTextWidth(),
                                             lineHeight});
            }
            y += blockHeight;
            // Lines are left over, so this page is full.
            if (k < lines) {
                co_await endPage(&state);
            }
            j = k;
        }
        if (segment->endsLine) {
            // At a font size of 10 this adds 3.5 points between lines of the source text.
            y += 0.35 * options.fontSize;
        }
        if (y >= areaHeight) {
            co_await endPage(&state);
        }
    }
    // Closes the last page, which is still open unless the text filled it exactly.
    co_await endPage(&state);
    if (state.pages.isEmpty()) {
        throw userError(l10n->coreErrNoText());
    }

    // Taken now because the pages are cleared before the file is written.
    const int pageCount = int(state.pages.size());
    const QString fileName = name + QStringLiteral(".pdf");
    JobTask<QString> naming = _storage->newFile(fileName, QStringLiteral("PDFs"), NewFileOptions{true, true, job});
    const QString file = co_await std::move(naming);
    QByteArray bytes = PdfImageWriter::build(state.pages, name);
    state.pages.clear();
    co_await writeBytesAtomic(file, std::move(bytes));
    co_return TextPdfResult{file, pageCount};
}

} // namespace orvel
