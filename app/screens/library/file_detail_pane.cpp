/*
 * Shows one library entry beside the list: name and facts, action buttons, a preview and suggested
 * tools. The constructor builds the widgets, then loadPreview looks for a PDF to draw from and
 * stores it with its facts; previewChanged makes the PreviewBox look again. The box pulls its
 * pages: paint asks the pane for a page at a pixel width, requestPage renders and decodes it in
 * the background, and a callback repaints from the pane's caches. Rename, move and delete run as
 * coroutines that report to the owner through the two callbacks.
 */
#include "screens/library/file_detail_pane.h"

#include "core/document_type.h"
#include "core/formatters.h"
#include "l10n/joined_line.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/command_screen.h"
#include "screens/home/home_paint.h"
#include "screens/library/file_type_card.h"
#include "screens/library/library_parts.h"
#include "screens/library/open_document.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/page_geometry.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/tell_failure.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/library/empty_library_actions.h"
#include "ui/library/file_actions.h"
#include "ui/library/folder_picker.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/desktop_palette.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// A page of the preview as rendered, and decoded in a worker.
struct DetailPageRender {
    // Stays empty when the engine gave no page or something threw; the image is then null too.
    QByteArray png;
    QImage image;
};

// Runs on a worker thread, so it gets its own reference to the bytes and touches no widget. It
// returns a QImage because a QPixmap belongs to the GUI thread; unreadable bytes give a null
// image, which paint skips.
QImage decodeDetailPage(QByteArray png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

constexpr int pageGap = 16;

void openAsDocument(QWidget* context, const QString& file)
{
    QCoro::connect(openDocument(QPointer<QWidget>(context), file), context, [] {});
}

void pushCommandScreen(QWidget* context, CommandScreenOptions options)
{
    // Without a navigator above the context the call does nothing.
    if (Navigator* navigator = Navigator::of(context)) {
        navigator->push(commandScreenRoute(std::move(options)));
    }
}

// A suggested tool: its badge and title on a card; a click opens the tool.
class SuggestionTile : public QWidget {
public:
    SuggestionTile(const AppTool& tool, const QString& title, std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("files-detail-suggestion"));
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        auto* row = kit::row(this, {10, 8, 10, 8}, 10);
        row->addWidget(new ToolIconBadge(toolKitIcon(tool), tool.category, 32));
        row->addWidget(homeLabel(
                           title, [](const DesktopPalette& d) { return homeText(d.text, 13, 600); }, 2),
            1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& d = homePalette(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(underMouse() ? d.muted : d.border, 1));
        p.setBrush(d.panel);
        // Moved in by half a pixel, so the one-pixel outline lies inside the widget instead of
        // being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    // The outline's colour depends on underMouse, so entering and leaving need a repaint and
    // nothing else.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the tile, so a press can be called off by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
};

// The card shown when there are no pages to show: the file's tag, its name
// and an open button.
QWidget* typeCard(QWidget* context, const QString& file)
{
    FileTypeCardOptions o;
    o.cardName = QStringLiteral("files-detail-type-card");
    o.namePrefix = QStringLiteral("files-detail-type");
    o.nameInk = [](const QWidget* w) { return homePalette(w).text; };
    // Holds the context as a plain pointer, so it must outlive the card; here it is the pane that
    // contains the card.
    o.onOpen = [context, file](QWidget*) { openAsDocument(context, file); };
    return fileTypeCard(context, file, std::move(o));
}

// The preview: the image, the first pages of the preview PDF, or the type card.
class PreviewBox : public QWidget {
public:
    // Made while the pane builds itself, before the lookup starts. The connection is therefore in
    // place even when loadPreview settles at once, and for a file that is not an image the first
    // refresh keeps the card hidden.
    explicit PreviewBox(FileDetailPane* pane)
        : _pane(pane)
    {
        setObjectName(QStringLiteral("files-detail-preview"));
        setMinimumHeight(200);
        _isImage = documentTypeOf(pane->entry().file.file) == DocumentType::image;
        auto* layout = kit::column(this, {});
        _card = typeCard(pane, pane->entry().file.file);
        layout->addWidget(_card, 0, Qt::AlignCenter);
        QObject::connect(pane, &FileDetailPane::previewChanged, this, [this] { refresh(); });
        refresh();
    }

    // At most four: a document of 10 pages shows 4, one of 3 shows 3. Zero also stands for a
    // lookup still running, so refresh asks previewSettled as well before it shows the card.
    int shownPages() const
    {
        const auto& facts = _pane->facts();
        return facts && !_pane->previewFailed() ? std::min(facts->pageCount, 4) : 0;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The picture was read for the former width, so it is dropped and read again. Pages need
        // no such step, as paint asks for them at the width of the moment.
        _image = QImage();
        refresh();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const DesktopPalette& d = homePalette(this);
        if (_isImage && !_image.isNull()) {
            // Fits the whole picture and centres it: 1000 by 1500 in a box of 400 by 300 becomes
            // 200 by 300, starting 100 from the left.
            const QSizeF size = QSizeF(_image.size()).scaled(QSizeF(size_()), Qt::KeepAspectRatio);
            const QRectF box(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            QPainterPath clip;
            clip.addRoundedRect(box, 8, 8);
            p.setClipPath(clip);
            p.drawImage(box, _image);
            return;
        }
        const int m = shownPages();
        if (m == 0) {
            return;
        }
        // One column for a single page, else two, with the rows rounded up: three pages give (3 +
        // 2 - 1) / 2 = 2 rows. A width of 416 less one gap of 16 leaves two cells of 200.
        const int c = _pane->facts()->pageCount == 1 ? 1 : 2;
        const int r = (m + c - 1) / c;
        const double cellW = (width() - (c - 1) * pageGap) / double(c);
        const double cellH = (height() - (r - 1) * pageGap) / double(r);
        const int renderWidth = renderWidthFor(cellW);
        for (int i = 0; i < m; ++i) {
            // The remainder gives the column and the quotient the row; mirroring puts the first
            // page at the right in a right-to-left layout.
            const QRectF cell(
                homeMirrored(this, QRectF((i % c) * (cellW + pageGap), (i / c) * (cellH + pageGap), cellW, cellH)));
            // The facts may describe fewer pages than they count; such a page is drawn as an
            // unrotated 612 by 792 one.
            const sheaf::PdfPageInfo info
                = i < _pane->facts()->pages.size() ? _pane->facts()->pages[i] : sheaf::PdfPageInfo{612, 792, 0};
            // Width over height as displayed, held at 0.05 or more so that the division below
            // cannot blow up. A page of aspect 0.5 in a cell of 200 by 300 would be 400 high, so
            // it is fitted by height instead, to 150 by 300.
            const double aspect = std::max(0.05, displayAspect(info.rotation, info.height, info.width));
            QSizeF page(cellW, cellW / aspect);
            if (page.height() > cellH) {
                page = QSizeF(cellH * aspect, cellH);
            }
            const QRectF box(cell.center() - QPointF(page.width() / 2, page.height() / 2), page);
            p.setPen(Qt::NoPen);
            p.setBrush(d.border);
            p.drawRoundedRect(box.translated(homeRightToLeft(this) ? -4 : 4, 4), 3, 3);
            p.setBrush(QColor(Qt::white));
            p.setPen(QPen(d.border, 2));
            p.drawRoundedRect(box, 3, 3);
            // True for a failed page as well, whose stored bytes are empty. The paper then stays
            // blank and the page is not requested again at each paint.
            if (_pane->renderedPage(i, renderWidth)) {
                // Decoded once, off the main thread: decoding the page at
                // every paint held the window up for tens of milliseconds.
                if (const QImage image = _pane->renderedImage(i, renderWidth); !image.isNull()) {
                    p.drawImage(box.adjusted(1, 1, -1, -1), image);
                }
            } else {
                // The answer comes after this paint, when the box may have gone. Another paint
                // before then asks again, and requestPage adds that callback to the running render
                // instead of starting a second one.
                QPointer<PreviewBox> self(this);
                _pane->requestPage(i, renderWidth, [self] {
                    if (self) {
                        self->update();
                    }
                });
            }
        }
    }

private:
    QSize size_() const { return size(); }

    // Rounds up to steps of 100 device pixels, so a small resize finds the cached render: cells of
    // 333 and 310 at a ratio of 1.5 need 499.5 and 465, and both use 500. The limits of 200 and
    // 1200 bound the cost of one render.
    int renderWidthFor(double cellWidth) const
    {
        const double pixels = cellWidth * devicePixelRatioF();
        const int rounded = int(std::ceil(pixels / 100.0)) * 100;
        return std::clamp(rounded, 200, 1200);
    }

    // Decides between the card and the drawing. An image shows the card once reading it has
    // failed; other files show it when the lookup has settled without pages, so the card does not
    // flash up during the wait.
    void refresh()
    {
        bool showCard = true;
        if (_isImage) {
            if (_image.isNull() && width() > 0) {
                // Reads the picture near the size it is drawn at, not in full. A box 500 wide at a
                // ratio of 2 asks for 1000 by 8000: with eight times the width as height, the
                // width is the limit for all but extremely tall pictures.
                const int target = std::clamp(int(std::lround(width() * devicePixelRatioF())), 300, 1600);
                _image = readPicture(_pane->entry().file.file,
                                     PictureRequest{QSize(target, target * 8), Qt::KeepAspectRatio, true});
                _imageFailed = _image.isNull();
            }
            showCard = _imageFailed;
        } else {
            showCard = _pane->previewSettled() && shownPages() == 0;
        }
        _card->setVisible(showCard);
        update();
    }

    FileDetailPane* _pane;
    QWidget* _card;
    bool _isImage = false;
    bool _imageFailed = false;
    QImage _image;
};

// Keeps its content's height at the pane's rule: the available height less
// 48, at least 560 wide and 820 narrow.
class PaneContent : public QWidget {
public:
    using QWidget::QWidget;
    // With 700 available, a pane 800 wide gives its content 652, while one 600 wide gives it 820,
    // more than fits, so the content scrolls.
    void fit(int available, int paneWidth)
    {
        const int floor = paneWidth >= 700 ? 560 : 820;
        setFixedHeight(std::max(available - 48, floor));
    }
};

using PreviewLookup = std::pair<std::optional<QString>, std::optional<PdfInspection>>;

// The preview PDF of file and its facts; none when the lookup failed.
QCoro::Task<std::optional<PreviewLookup>> lookUpPreview(
    PdfService* pdf, OfficePreviewService* office, QString file, bool isPdf)
{
    // Three outcomes must stay apart: no value when a step threw, a pair of empty parts when an
    // office file has no preview to draw from, and the source with its facts otherwise.
    try {
        // Awaited apart from a condition: GCC 12 miscompiles a co_await inside ?:.
        std::optional<QString> source = file;
        if (!isPdf) {
            source = co_await office->cached(file);
        }
        if (!source) {
            co_return PreviewLookup{};
        }
        PdfInspection facts = co_await pdf->inspect(*source);
        co_return PreviewLookup{source, std::move(facts)};
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// The order of the ids is the order of the tiles, less the tools that are not available. The
// office types keep the default category of SuggestedTools; other types keep it too and suggest no
// tools, which leaves the pane with the category link.
SuggestedTools suggestedToolsFor(const QString& path)
{
    SuggestedTools out;
    QList<ToolId> ids;
    switch (documentTypeOf(path)) {
    case DocumentType::pdf:
        out.category = ToolCategory::pdf;
        ids = {ToolId::signPdf, ToolId::compressPdf, ToolId::mergePdf, ToolId::pdfToWord, ToolId::protectPdf,
            ToolId::extractText, ToolId::splitPdf};
        break;
    case DocumentType::image:
        out.category = ToolCategory::images;
        ids = {ToolId::compressImage, ToolId::imageConverter, ToolId::imageEditor, ToolId::extractText,
            ToolId::passportPhoto, ToolId::imagesToPdf};
        break;
    case DocumentType::docx:
        ids = {ToolId::wordToPdf};
        break;
    case DocumentType::xlsx:
        ids = {ToolId::excelToPdf};
        break;
    case DocumentType::pptx:
        ids = {ToolId::powerpointToPdf};
        break;
    default:
        break;
    }
    out.tools = availableToolIds(ids);
    return out;
}

FileDetailPane::FileDetailPane(
    LibraryEntry entry, std::function<void()> onChanged, std::function<void(QString)> onRenamed, QWidget* parent)
    : QWidget(parent)
    , _entry(std::move(entry))
    , _onChanged(std::move(onChanged))
    , _onRenamed(std::move(onRenamed))
{
    setObjectName(QStringLiteral("FileDetailPane"));
    // Has to come before loadPreview, which for some types emits previewChanged straight away and
    // updates the facts label for the others.
    build();
    loadPreview();
}

// The page count joins the line once the facts are known, so the line is made in build and again
// after the lookup.
QString FileDetailPane::meta() const
{
    const auto l10n = catalogueOf(this);
    QList<l10n::LinePart> parts{fileTagText(_entry.file.file)};
    if (_facts) {
        parts << l10n::words(l10n->appPagesShort(_facts->pageCount));
    }
    parts << formatBytes(_entry.file.size) << l10n::words(formatRelativeDate(_entry.file.modified))
          << folderPart(*l10n, _entry.file.folder);
    return kit::upperCased(this, l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · ")));
}

// No value means that the page has not been answered yet; empty bytes mean that it failed. The key
// includes the width, so one page can be held at several sizes.
std::optional<QByteArray> FileDetailPane::renderedPage(int pageIndex, int width) const
{
    return _renders.value({pageIndex, width}, std::nullopt);
}

// Null for a page still to come as well as for one that failed, so ask renderedPage first to tell
// them apart.
QImage FileDetailPane::renderedImage(int pageIndex, int width) const
{
    return _images.value({pageIndex, width});
}

// Starts a render unless that page and width is already under way, in which case done joins the
// waiting callbacks. With no preview PDF or an answer already stored it returns without calling
// done, so the caller has to check renderedPage first.
void FileDetailPane::requestPage(int pageIndex, int width, std::function<void()> done)
{
    const QPair<int, int> key{pageIndex, width};
    if (!_previewPdf || _renders.contains(key)) {
        return;
    }
    // Read before the append, because the subscript below creates the entry and would make each
    // request look started.
    const bool started = _pending.contains(key);
    _pending[key].append(std::move(done));
    if (started) {
        return;
    }
    // Captures nothing and takes parameters instead: captures would live in this local lambda,
    // which ends when requestPage returns, while the coroutine runs on.
    auto render = [](PdfService* pdf, QString source, int page, int px) -> QCoro::Task<DetailPageRender> {
        DetailPageRender out;
        try {
            auto rendering = pdf->renderPage(source, page, px);
            const std::optional<QByteArray> png = co_await rendering;
            if (png) {
                out.png = *png;
                // Decoding goes to the thread pool, and the coroutine waits for it without
                // blocking the window.
                QFuture<QImage> decoding = QtConcurrent::run(decodeDetailPage, *png);
                out.image = co_await decoding;
            }
        } catch (...) {
            out = DetailPageRender(); // the page's card stays empty
        }
        co_return out;
    };
    QCoro::connect(render(AppScope::of(this).pdf(), *_previewPdf, pageIndex, width), this,
        [this, key](DetailPageRender rendered) {
            // Both results are stored before the callbacks run, since these repaint and read them.
            // The waiting list is taken out first, so the key no longer counts as pending when
            // they are called.
            _renders.insert(key, rendered.png);
            _images.insert(key, rendered.image);
            const auto waiting = _pending.take(key);
            for (const auto& callback : waiting) {
                callback();
            }
        });
}

void FileDetailPane::loadPreview()
{
    const QString file = _entry.file.file;
    const DocumentType type = documentTypeOf(file);
    // The other types have no pages to look up, images included, as the box reads those itself.
    // They settle at once, within the constructor, before the owner can connect to the signal.
    if (type != DocumentType::pdf && type != DocumentType::docx && type != DocumentType::pptx) {
        _settled = true;
        emit previewChanged();
        return;
    }
    AppServices& services = AppScope::of(this);
    // With the pane as context, the handler is not run if the pane has been deleted during the
    // lookup.
    QCoro::connect(lookUpPreview(services.pdf(), services.officePreview(), file, type == DocumentType::pdf), this,
        [this](auto result) {
            if (!result) {
                _previewFailed = true;
            } else {
                _previewPdf = result->first;
                _facts = result->second;
            }
            _settled = true;
            // The label was made in build without the page count; it is found by its object name,
            // since no member points to it.
            if (auto* facts = findChild<KitLabel*>(QStringLiteral("files-detail-meta"))) {
                facts->setText(meta());
            }
            // Comes last, because the box reads the source, the facts and the settled flag as soon
            // as it hears the signal.
            emit previewChanged();
        });
}

void FileDetailPane::build()
{
    const auto l10n = catalogueOf(this);
    const QString file = _entry.file.file;
    auto* outer = kit::column(this, {});
    // PaneContent is local to this source, so it is kept in _content and cast back in resizeEvent;
    // _content must hold nothing of another type.
    auto* content = new PaneContent;
    content->setObjectName(QStringLiteral("files-detail-content"));
    _content = content;
    QScrollArea* scroll = homeScrollArea(content);
    outer->addWidget(scroll);

    auto* column = kit::column(content, {28, 24, 28, 24}, 18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = homeLabel(
        _entry.file.name(), [](const DesktopPalette& d) { return homeText(d.text, 20, 700); }, 2);
    title->setObjectName(QStringLiteral("files-detail-name"));
    title->setAccessibleName(_entry.file.name());
    texts->addWidget(title);
    auto* facts = homeLabel(meta(), [](const DesktopPalette& d) {
        TextStyle s = homeText(d.muted, 11, 500);
        s.family = QStringLiteral("JetBrainsMono");
        return s;
    });
    facts->setObjectName(QStringLiteral("files-detail-meta"));
    texts->addWidget(facts);
    header->addLayout(texts, 1);
    auto* more = libraryButton(QStringLiteral("⋯"), "files-detail-more", nullptr, [this] {
        LibraryActionOptions options;
        options.onChanged = _onChanged;
        QCoro::connect(showLibraryActions(QPointer<QWidget>(this), _entry, options), this, [] {});
    });
    kit::setToolTipText(more, l10n->appMoreActionsTooltip());
    more->setAccessibleName(l10n->appMoreActionsTooltip());
    more->setFixedSize(44, 44);
    header->addWidget(more, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* actions = new WrapRow(10, 10);
    actions->setObjectName(QStringLiteral("files-detail-actions"));
    actions->addWidget(
        libraryButton(l10n->appOpen(), "files-detail-open", "filled", [this, file] { openAsDocument(this, file); }));
    actions->addWidget(libraryButton(l10n->signRouteShare(), "files-detail-share", nullptr,
        [this, file] { QCoro::connect(shareFile(QPointer<QWidget>(this), QStringList{file}), this, [] {}); }));
    actions->addWidget(libraryButton(l10n->uiActionRename(), "files-detail-rename", nullptr, [this] { runRename(); }));
    actions->addWidget(
        libraryButton(l10n->uiActionMoveToFolder(), "files-detail-move", nullptr, [this] { runMove(); }));
    actions->addWidget(
        libraryButton(l10n->pdfOrganizeDelete(), "files-detail-delete", "destructive", [this] { runDelete(); }));
    column->addWidget(actions);

    // The suggestions and the category link.
    const SuggestedTools suggested = suggestedToolsFor(file);
    // The side column has a fixed width and the preview takes the rest. The caption goes in with
    // at least one suggestion, while the category link is added in any case.
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("files-detail-suggestions"));
    auto* sideColumn = kit::column(side, {}, 8);
    if (!suggested.tools.isEmpty()) {
        auto* caption
            = homeLabel(l10n->filesDoSomething(), [](const DesktopPalette& d) { return homeText(d.muted, 12, 700); });
        caption->setObjectName(QStringLiteral("files-detail-caption"));
        sideColumn->addWidget(caption);
        for (ToolId id : suggested.tools) {
            const AppTool& tool = AppTool::byId(id);
            sideColumn->addWidget(new SuggestionTile(tool, tool.title(*l10n),
                [this, id, file] { QCoro::connect(openTool(QPointer<QWidget>(this), id, file), this, [] {}); }));
        }
    }
    // Security has a text of its own here; the other categories use their common label.
    const QString categoryName = suggested.category == ToolCategory::security
        ? l10n->homeCmdSecurity()
        : toolCategoryLabel(suggested.category, *l10n);
    const ToolCategory category = suggested.category;
    auto* link
        = libraryButton(l10n->homeCategoryTools(categoryName), "files-detail-category", "text", [this, file, category] {
              pushCommandScreen(this, CommandScreenOptions{file, category, {}});
          });
    sideColumn->addWidget(link, 0, Qt::AlignLeading);
    sideColumn->addStretch(1);

    auto* preview = new PreviewBox(this);
    auto* body = new QHBoxLayout;
    body->setSpacing(22);
    body->addWidget(preview, 1);
    side->setFixedWidth(240);
    body->addWidget(side);
    column->addLayout(body, 1);
}

void FileDetailPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_content) {
        // Needs both measures: the height is what is available, and the width picks the least
        // height.
        static_cast<PaneContent*>(_content)->fit(height(), width());
    }
}

// The pane may close while the dialog is open, so it is held by a guarded pointer and the file is
// passed by value. Without a new name nothing is reported; otherwise the owner receives the new
// path, as this pane's entry still has the former one.
void FileDetailPane::runRename()
{
    auto rename = [](QPointer<FileDetailPane> self, QString file) -> QCoro::Task<void> {
        const std::optional<QString> renamed = co_await renameLibraryFile(QPointer<QWidget>(self.data()), file);
        if (renamed && self && self->_onRenamed) {
            self->_onRenamed(*renamed);
        }
    };
    QCoro::connect(rename(QPointer<FileDetailPane>(this), _entry.file.file), this, [] {});
}

// The folder picker works on a list, so the single file is wrapped in one. A finished move goes to
// _onChanged, which carries no path.
void FileDetailPane::runMove()
{
    auto moving = [](QPointer<FileDetailPane> self, LibraryFile file) -> QCoro::Task<void> {
        QList<LibraryFile> files;
        files.append(file);
        const auto moved = co_await showMoveToFolder(QPointer<QWidget>(self.data()), files);
        if (moved && self && self->_onChanged) {
            self->_onChanged();
        }
    };
    QCoro::connect(moving(QPointer<FileDetailPane>(this), _entry.file), this, [] {});
}

void FileDetailPane::runDelete()
{
    auto remove = [](QPointer<FileDetailPane> self, QString file) -> QCoro::Task<void> {
        const QPointer<QWidget> context(self.data());
        const std::optional<bool> deleted = co_await valueOrTellFailure(context, deleteLibraryFile(context, file));
        // A failure leaves the optional empty once it has been told; value_or treats that like a
        // declined deletion, so the owner hears of a real deletion only.
        if (deleted.value_or(false) && self && self->_onChanged) {
            self->_onChanged();
        }
    };
    QCoro::connect(remove(QPointer<FileDetailPane>(this), _entry.file.file), this, [] {});
}

// Fills the pane while no file is chosen. An empty favourites list leads on to all tools, whereas
// an empty library offers its own set of actions; the button is therefore made in the first case
// alone.
FileDetailEmpty::FileDetailEmpty(bool favoritesOnly, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FileDetailEmpty"));
    const auto l10n = catalogueOf(this);
    auto* layout = kit::column(this, {});
    QWidget* action = nullptr;
    if (favoritesOnly) {
        action = libraryButton(
            l10n->homeAllTools(), "files-detail-all-tools", "filled", [this] { pushCommandScreen(this, {}); });
    }
    auto* state = favoritesOnly
        ? new EmptyState(KitIcon::star, l10n->appNoFavoritesTitle(), l10n->appNoFavoritesMessage(), action)
        : new EmptyState(KitIcon::folder, l10n->appNothingHereTitle(), l10n->appNothingHereMessage(),
                         new EmptyLibraryActions(this));
    layout->addWidget(state, 1);
}

} // namespace orvel
