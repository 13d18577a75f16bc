/*
 * Shows one file large beside a scrolling strip of numbered thumbnails. A single PDF fills the
 * strip with its pages, several files fill it with themselves, and fewer than two entries hide it.
 * Painting drives the loading: paintMain and the strip ask the page cache or decodedImage for a
 * picture, show blank paper while it is pending, and are repainted when it arrives. Selecting an
 * entry changes _page or _file, which both views read through the clamped currentPage and
 * currentFile. relayout has to run whenever the entry count may have changed.
 */
#include "ui/kit/document_preview_pane.h"

#include "core/document_type.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"
#include "services/image/picture_reader.h"
#include "ui/catalogue_of.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtConcurrent>

#include <cmath>

namespace orvel {

namespace {

// Width over height: in a 400 by 400 area the blank page is about 283 wide and 400 high.
constexpr double blankRatio = 0.7072135785007072;

// Runs in the thread pool. With a cover size the image covers it, else it
// fits the pixel width.
QImage decodeImage(QString file, int pixelWidth, QSize coverSize)
{
    const PictureRequest request = coverSize.isValid()
        ? PictureRequest{coverSize, Qt::KeepAspectRatioByExpanding, true}
        : PictureRequest{QSize(pixelWidth, pixelWidth * 4), Qt::KeepAspectRatio, true};
    return readPicture(file, request);
}

void paintBlank(QPainter& p, QRectF area, QColor rule)
{
    QSizeF s(blankRatio, 1);
    s.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF page(area.center() - QPointF(s.width() / 2, s.height() / 2), s);
    p.fillRect(page, QColor(255, 255, 255, 140));
    p.setPen(QPen(rule, 2));
    p.setBrush(Qt::NoBrush);
    // Moved in by 1, half the pen, so that the 2-wide outline stays within the page.
    p.drawRect(page.adjusted(1, 1, -1, -1));
}

void paintFitted(QPainter& p, const QWidget* w, QRectF area, const QImage& image)
{
    // Only the proportions of this size matter: the picture is scaled up or down to fill the area
    // as far as its shape allows.
    QSizeF s = image.deviceIndependentSize();
    s.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF box(area.center() - QPointF(s.width() / 2, s.height() / 2), s);
    const kit::Roles r = kit::roles(w);
    kit::paintBox(p, box, 0, Qt::white, r.rule, 2, kit::shadow(w));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box.adjusted(2, 2, -2, -2), image);
}

void paintFileCard(QPainter& p, const QWidget* w, QRectF area, const QString& file)
{
    const kit::Roles r = kit::roles(w);
    // The card narrows with the area below 360 but keeps its height of 220.
    const double cw = std::min(360.0, area.width());
    const QRectF card(area.center().x() - cw / 2, area.center().y() - 110, cw, 220);
    kit::paintBox(p, card, kit::radius(w, 20), r.surface, r.rule, kit::borderWidth(w), kit::shadow(w));
    const QRectF badge(card.center().x() - 40, card.top() + 20, 80, 80);
    kit::paintBox(p, badge, kit::radius(w, 10), r.canvas, {}, 0);
    const KitIcon icon = fileKindOf(file) == FileKind::image ? KitIcon::image
                         : fileKindOf(file) == FileKind::pdf ? KitIcon::pdf
                                                             : KitIcon::document;
    paintKitIcon(p, icon, badge.adjusted(22, 22, -22, -22), r.body);
    // Isolated, a right-to-left window shows "9.8 KB", not "KB 9.8".
    const QString localeCode = catalogueOf(w)->localeCode();
    const QFileInfo info(file);
    kit::drawText(p, QRectF(card.left() + 16, badge.bottom() + 12, card.width() - 32, 48),
                  l10n::isolateIn(localeCode, info.fileName()), kit::bodyStyle(w), Qt::AlignHCenter | Qt::AlignTop, 2);
    kit::drawText(p, QRectF(card.left() + 16, card.bottom() - 34, card.width() - 32, 20),
                  info.exists() ? l10n::isolateIn(localeCode, formatBytes(info.size())) : QStringLiteral(" "),
                  kit::smallStyle(w), Qt::AlignCenter);
}

} // namespace

// The strip: one painted column of entries; paints (and asks renders for)
// only what is in view.
class PreviewStrip : public QWidget {
public:
    explicit PreviewStrip(DocumentPreviewPane* pane) : _pane(pane)
    {
        setCursor(Qt::PointingHandCursor);
        kit::setAccessibleRole(this, QAccessible::Grouping);
        // Describes the painted entries, which are no widgets of their own, to assistive tools.
        // The functions read the pane at each call, so they follow its files and selection without
        // being set again.
        kit::AccessibleItems items;
        items.count = [this] { return _pane->stripCount(); };
        items.item = [this](int i) {
            const int selected = _pane->singlePdf() ? _pane->currentPage() : _pane->currentFile();
            return kit::AccessibleItem{QString::number(i + 1),
                                       QRect(0, i * DocumentPreviewPane::entryHeight, DocumentPreviewPane::stripWidth,
                                             DocumentPreviewPane::entryHeight),
                                       i == selected};
        };
        items.press = [this](int i) { _pane->selectEntry(i); };
        kit::setAccessibleItems(this, std::move(items));
    }

    void sync()
    {
        // The scroll area does not resize its widget, so the strip must take its full height
        // itself whenever the count changes.
        setFixedSize(DocumentPreviewPane::stripWidth, _pane->stripCount() * DocumentPreviewPane::entryHeight);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const kit::Roles r = kit::roles(this);
        const int h = DocumentPreviewPane::entryHeight;
        // Entries are found by dividing by the entry height; if that were 100, a repaint from y
        // 250 to 430 would draw rows 2 to 4. Rows outside the repainted area are not drawn and so
        // not requested.
        const int first = std::max(0, event->rect().top() / h);
        const int last = std::min(_pane->stripCount() - 1, event->rect().bottom() / h);
        const bool single = _pane->singlePdf();
        const int selected = single ? _pane->currentPage() : _pane->currentFile();
        const int thumbW = _pane->thumbPixelWidth();
        for (int i = first; i <= last; ++i) {
            const QRectF frame(12, i * h, 64, 88);
            const bool on = i == selected;
            // Borders are made by filling: the frame in the border colour, then a white rectangle
            // inside it, 60 by 84 normally and 58 by 82 when selected.
            p.setPen(Qt::NoPen);
            p.setBrush(on ? r.highlightFill : r.rule);
            p.drawPath(kit::roundedRect(frame, 4));
            const double bw = on ? 3 : 2;
            const QRectF inner = frame.adjusted(bw, bw, -bw, -bw);
            p.setBrush(Qt::white);
            p.drawPath(kit::roundedRect(inner, 2));
            // With several files each entry stands for a file, and a PDF among them shows its
            // first page; with one PDF the entry number is the page.
            const QString file = single ? _pane->_files.first() : _pane->_files.at(i);
            const int page = single ? i : 0;
            QImage image;
            if (fileKindOf(file) == FileKind::pdf) {
                // Until the render is done the white frame stays; the cache's rendered signal then
                // repaints the strip.
                if (_pane->_cache->request(file, page, thumbW, &image) == PageRenderCache::State::done) {
                    QSizeF s = image.size();
                    s.scale(60, 84, Qt::KeepAspectRatio);
                    p.drawImage(QRectF(inner.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
                }
            } else if (fileKindOf(file) == FileKind::image) {
                bool failed = false;
                image = _pane->decodedImage(file, 0, QSize(60, 84) * devicePixelRatioF(), &failed);
                if (failed) {
                    paintKitIcon(p, KitIcon::brokenImage, QRectF(inner.center() - QPointF(14, 14), QSizeF(28, 28)),
                                 r.quiet);
                } else if (!image.isNull()) {
                    p.save();
                    // Scaled to cover, the picture can overhang the frame on one axis and has to
                    // be clipped.
                    p.setClipPath(kit::roundedRect(inner, 2));
                    QSizeF s = image.size();
                    s.scale(inner.size(), Qt::KeepAspectRatioByExpanding);
                    p.drawImage(QRectF(inner.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
                    p.restore();
                }
            } else {
                p.setBrush(r.canvas);
                const QRectF badge(inner.center() - QPointF(22, 22), QSizeF(44, 44));
                p.drawPath(kit::roundedRect(badge, 10));
                paintKitIcon(p, KitIcon::document, badge.adjusted(12, 12, -12, -12), r.body);
            }
            MonoStyleOptions o;
            o.size = 10;
            kit::drawText(p, QRectF(0, frame.bottom() + 2, width(), 14), QString::number(i + 1), monoStyle(this, o),
                          Qt::AlignCenter);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int index = int(event->position().y()) / DocumentPreviewPane::entryHeight;
        if (index >= 0 && index < _pane->stripCount()) {
            _pane->selectEntry(index);
        }
    }

private:
    DocumentPreviewPane* _pane;
};

DocumentPreviewPane::DocumentPreviewPane(PdfService* pdf, QStringList files, QWidget* parent)
    : QWidget(parent), _pdf(pdf), _cache(new PageRenderCache(pdf, PageRenderCache::defaultByteLimit, this)),
      _files(std::move(files))
{
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    _stripView = new PreviewStrip(this);
    _scroll->setWidget(_stripView);
    // A thumbnail repaints the strip alone: repainting the large main view
    // for each one kept the main thread in big raster fills and scales,
    // which wait for the shared thread pool that the renders keep busy.
    connect(_cache, &PageRenderCache::rendered, this, [this](const QString& key) {
        // Relies on cache keys ending in the pixel width. The two widths cannot meet: a ratio of 2
        // gives 256 for thumbnails and at least 480 for the main view.
        if (key.endsWith(QLatin1Char('|') + QString::number(thumbPixelWidth()))) {
            _stripView->update();
        } else {
            update(mainRect().toAlignedRect());
        }
    });
    // The count can arrive after the first layout, and the strip appears once it is known to be 2
    // or more.
    connect(_cache, &PageRenderCache::pageCountRead, this, &DocumentPreviewPane::relayout);
    relayout();
}

void DocumentPreviewPane::setFiles(const QStringList& files)
{
    if (files == _files) {
        return;
    }
    // Looked up before _files is replaced, so the same file stays selected: with b shown from a,
    // b, the list b, c moves _file from 1 to 0 and keeps _page.
    const QString current = _files.isEmpty() ? QString() : _files.at(currentFile());
    _cache->clear();
    _decoded.clear();
    // Decodes still running belong to the old list; the changed number makes their results be
    // dropped.
    ++_decodeGeneration;
    const int kept = files.indexOf(current);
    _files = files;
    if (kept >= 0) {
        _file = kept;
    } else {
        _file = 0;
        _page = 0;
    }
    relayout();
}

// Does not wait: the first request starts a decode and returns a null image, later ones return
// what is stored. A null image with failed set means the decode gave nothing, without it that the
// result is still to come.
QImage DocumentPreviewPane::decodedImage(const QString& file, int pixelWidth, QSize cover, bool* failed)
{
    const QString key = file + QLatin1Char('|') + QString::number(pixelWidth) + QLatin1Char('|') +
                        QString::number(cover.width()) + QLatin1Char('x') + QString::number(cover.height());
    auto it = _decoded.find(key);
    if (it == _decoded.end()) {
        // An invalid cover marks the main view, whose keys end in |-1x-1, such as a.png|800|-1x-1;
        // thumbnails are kept.
        if (!cover.isValid()) {
            // The main view at an earlier width is not shown again.
            const QString prefix = file + QLatin1Char('|');
            for (auto old = _decoded.begin(); old != _decoded.end();) {
                old = old.key().startsWith(prefix) && old.key().endsWith(QStringLiteral("|-1x-1")) ? _decoded.erase(old)
                                                                                                   : std::next(old);
            }
        }
        // Entered before the decode starts, so that repaints in the meantime find it and do not
        // start another.
        _decoded.insert(key, Decoded());
        auto* watcher = new QFutureWatcher<QImage>(this);
        const quint64 generation = _decodeGeneration;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, generation] {
            watcher->deleteLater();
            if (generation != _decodeGeneration) {
                return;
            }
            // Done with a null image is how a failed decode is remembered, which also keeps later
            // paints from trying it again at this size.
            _decoded[key] = Decoded{true, watcher->result()};
            update();
            _stripView->update();
        });
        watcher->setFuture(QtConcurrent::run(decodeImage, file, pixelWidth, cover));
        *failed = false;
        return {};
    }
    *failed = it->done && it->image.isNull();
    return it->image;
}

int DocumentPreviewPane::currentFile() const
{
    return _files.isEmpty() ? 0 : std::clamp(_file, 0, int(_files.size()) - 1);
}

bool DocumentPreviewPane::singlePdf() const
{
    return _files.size() == 1 && fileKindOf(_files.first()) == FileKind::pdf;
}

int DocumentPreviewPane::currentPage() const
{
    if (!singlePdf()) {
        return 0;
    }
    // The clamp below needs a count of at least 1. It draws a page beyond the end back to the last
    // one: _page 7 of 5 pages gives 4.
    const int count = const_cast<PageRenderCache*>(_cache)->pageCount(_files.first());
    return std::clamp(_page, 0, count - 1);
}

int DocumentPreviewPane::stripCount() const
{
    if (singlePdf()) {
        const int count = _cache->pageCount(_files.first());
        // A lone page needs no strip, and 0 is what hides it in relayout and mainRect.
        return count >= 2 ? count : 0;
    }
    return _files.size() >= 2 ? int(_files.size()) : 0;
}

void DocumentPreviewPane::selectEntry(int index)
{
    if (singlePdf()) {
        _page = index;
    } else {
        _file = index;
    }
    update();
    _stripView->update();
}

int DocumentPreviewPane::mainPixelWidth(double width, double dpr)
{
    // The limits bound the render size: a width of 1500 counts as 1100 and at a ratio of 2 gives
    // 2200, while a narrow 100 still gives 480.
    return int(std::lround(std::clamp(width, 240.0, 1100.0) * dpr));
}

int DocumentPreviewPane::thumbPixelWidth() const
{
    return int(std::lround(devicePixelRatioF() * 128));
}

QRectF DocumentPreviewPane::mainRect() const
{
    const QRectF inner = QRectF(rect()).adjusted(20, 20, -20, -20);
    if (stripCount() == 0) {
        return inner;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    return inner.adjusted(rtl ? stripWidth + 20 : 0, 0, rtl ? 0 : -(stripWidth + 20), 0);
}

void DocumentPreviewPane::relayout()
{
    const bool strip = stripCount() > 0;
    _scroll->setVisible(strip);
    if (strip) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The scroll area is 10 wider than the strip, leaving room for its vertical scroll bar,
        // and takes that from the 20 that mainRect keeps free, so 10 remain between the two.
        _scroll->setGeometry(rtl ? 20 : width() - 20 - stripWidth - 10, 20, stripWidth + 10, std::max(0, height() - 40));
        static_cast<PreviewStrip*>(_stripView)->sync();
    }
    update();
}

void DocumentPreviewPane::resizeEvent(QResizeEvent*)
{
    relayout();
}

void DocumentPreviewPane::paintEvent(QPaintEvent*)
{
    // currentFile gives 0 for an empty list, which paintMain must not use as an index.
    if (_files.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const kit::Roles r = kit::roles(this);
    kit::paintBox(p, rect(), kit::radius(this, 20), r.canvas, {}, 0);
    paintMain(p, mainRect());
}

void DocumentPreviewPane::paintMain(QPainter& p, QRectF area)
{
    const QString file = _files.at(currentFile());
    const int pixels = mainPixelWidth(area.width(), devicePixelRatioF());
    const kit::Roles r = kit::roles(this);
    switch (fileKindOf(file)) {
    case FileKind::pdf: {
        QImage image;
        // The page choice belongs to a single PDF; among several files a PDF shows its first page.
        const int page = singlePdf() ? currentPage() : 0;
        switch (_cache->request(file, page, pixels, &image)) {
        case PageRenderCache::State::pending: paintBlank(p, area, r.rule); break;
        case PageRenderCache::State::failed: paintFileCard(p, this, area, file); break;
        case PageRenderCache::State::done:
            image.setDevicePixelRatio(devicePixelRatioF());
            paintFitted(p, this, area, image);
            break;
        }
        break;
    }
    case FileKind::image: {
        bool failed = false;
        QImage image = decodedImage(file, pixels, QSize(), &failed);
        if (failed) {
            paintFileCard(p, this, area, file);
        } else if (image.isNull()) {
            // Null without failed means the decode is still running; its end calls update.
            paintBlank(p, area, r.rule);
        } else {
            image.setDevicePixelRatio(devicePixelRatioF());
            paintFitted(p, this, area, image);
        }
        break;
    }
    default: paintFileCard(p, this, area, file); break;
    }
}

} // namespace orvel
