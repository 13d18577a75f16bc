/*
 * Shows one document with a large preview, a header and the keys that act on it. DocumentScreen
 * holds the facts, the current page and a small cache of rendered pages; DocumentPreview pulls
 * what it draws from there and redraws on factsChanged and pageChanged. Loading starts with the
 * first Show event, because the services are looked up through the window's scope. Library entry,
 * page facts and office preview then arrive from separate coroutines, in no fixed order, and each
 * rebuilds the header. A new preview source replaces facts, cached renders and page number
 * together before factsChanged goes out, since the preview reads all of them at once.
 */
#include "screens/library/document_screen.h"

#include "core/document_type.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/command_screen.h"
#include "screens/home/home_paint.h"
#include "screens/library/all_tools_key.h"
#include "screens/library/document_actions.h"
#include "screens/library/file_type_card.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/office/office_preview_service.h"
#include "services/pdf/page_geometry.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/page_dots.h"
#include "ui/kit/pulse.h"
#include "ui/kit/round_icon_button.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/workspace/open_file.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Width over height, used while the page size is unknown or unusable: a sheet 360 wide comes out
// 500 high.
constexpr double fallbackAspect = 0.72;
constexpr int pageStrip = 30; // room under the page for the dots and the page label
// Taken off on all four sides of the well, so a well 500 wide leaves a stage of 460.
constexpr int wellPadding = 20;

// Only these two types are looked up in the office preview service; a file that is neither these,
// a PDF nor an image ends on the no-preview card.
bool isPreviewableOffice(const QString& file)
{
    const DocumentType type = documentTypeOf(file);
    return type == DocumentType::docx || type == DocumentType::pptx;
}

// Starts the open and returns at once. The empty callback means that nothing here waits for the
// viewer or uses its result.
void openInItsViewer(QWidget* context, const QString& file)
{
    QCoro::connect(openFile(QPointer<QWidget>(context), file), context, [] {});
}

// The document icon of the no-preview card.
class DocumentGlyph : public QWidget {
public:
    DocumentGlyph() { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, KitIcon::document, QRectF(rect()), kit::roles(this).quiet);
    }
};

// The card shown where no page or image can be: the file's tag, its name and
// an open button.
QWidget* noPreviewCard(QWidget* context, const QString& file)
{
    FileTypeCardOptions o;
    o.cardName = QStringLiteral("document-no-preview");
    o.namePrefix = QStringLiteral("document-no-preview");
    o.glyph = new DocumentGlyph;
    o.spacing = 10;
    o.tagSize = 18;
    o.nameLines = 2;
    o.nameInk = [](const QWidget* w) { return kit::roles(w).body; };
    o.onOpen = [file](QWidget* card) { openInItsViewer(card, file); };
    return fileTypeCard(context, file, std::move(o));
}

// The large preview in its recessed well: the image, or the current page
// with its page dots and label; the no-preview card otherwise.
class DocumentPreview : public QWidget {
public:
    // The card, the pulse and the label must all exist before rebuildPaging runs at the end,
    // because it goes on to place and refresh, which use them without a null check.
    explicit DocumentPreview(DocumentScreen* screen)
        : _screen(screen)
    {
        setObjectName(QStringLiteral("document-preview"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(catalogueOf(screen)->appOpenTitle(QFileInfo(screen->file()).fileName()));
        _isImage = fileKindOf(screen->file()) == FileKind::image;
        _card = noPreviewCard(screen, screen->file());
        _card->setParent(this);
        _card->hide();
        auto* placeholder = new QWidget;
        placeholder->setAttribute(Qt::WA_StyledBackground);
        placeholder->setAutoFillBackground(true);
        _loading = new Pulse(placeholder, this);
        _loading->setObjectName(QStringLiteral("document-loading"));
        _loading->setAccessibleName(catalogueOf(screen)->uiLoading());
        // Presses on the pulse fall through to the preview, so a page that is still loading can be
        // clicked to open the file or swiped like a finished one.
        _loading->setAttribute(Qt::WA_TransparentForMouseEvents);
        _loading->hide();
        _placeholder = placeholder;
        _label = new KitLabel(
            QString(), [](const QWidget* w) { return kit::mono(w, kit::roles(w).quiet, 11); }, 1,
            Qt::AlignTrailing | Qt::AlignVCenter, this);
        _label->setObjectName(QStringLiteral("document-page-label"));
        _label->hide();
        QObject::connect(screen, &DocumentScreen::factsChanged, this, [this] { rebuildPaging(); });
        // A page change keeps the dots and only moves their mark; the dots are rebuilt when the
        // facts change, as only then can the count differ.
        QObject::connect(screen, &DocumentScreen::pageChanged, this, [this](int page) {
            if (_dots) {
                _dots->setCurrent(page);
            }
            refresh();
        });
        rebuildPaging();
    }

    PageDots* dots() const { return _dots; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The picture was decoded for the old width. Dropping it and clearing the flag makes the
        // refresh below read the file again at the new size.
        _image = QImage();
        _imageTried = false;
        place();
        refresh();
    }

    // The well is painted in every mode. For none and noPreview nothing more is drawn here; in the
    // latter case the card, a child widget, lies on top.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const kit::Roles r = kit::roles(this);
        p.setPen(Qt::NoPen);
        p.setBrush(r.well);
        p.drawRoundedRect(QRectF(rect()), 24, 24);
        if (_mode == Mode::image) {
            const QRectF box = imageBox();
            paintCardShadow(p, box, 10);
            QPainterPath clip = kit::roundedRect(box, 10);
            p.save();
            p.setClipPath(clip);
            p.drawImage(box, _image);
            p.restore();
            return;
        }
        if (_mode == Mode::brokenImage) {
            const QRectF icon(width() / 2.0 - 28, height() / 2.0 - 28, 56, 56);
            paintKitIcon(p, KitIcon::brokenImage, icon, r.quiet);
            return;
        }
        if (_mode != Mode::page && _mode != Mode::loading) {
            return;
        }
        const QRectF box = pageBox();
        paintCardShadow(p, box, 6);
        // The white sheet is drawn while loading too, so the page has its place and shape before
        // its pixels arrive.
        p.setBrush(QColor(Qt::white));
        p.drawRoundedRect(box, 6, 6);
        if (_mode == Mode::page && !_page.isNull()) {
            p.save();
            p.setClipPath(kit::roundedRect(box, 6));
            p.drawImage(box, _page);
            p.restore();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            _pressAt = event->position();
            _pressClock.start();
        }
    }

    // Tells a swipe from a click. A sideways move of more than 12 pixels in a document of several
    // pages is never a click: it turns the page above 200 pixels a second and otherwise does
    // nothing. For example, 60 pixels to the left in 0.2 seconds is -300, so the next page is
    // shown.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The clock is valid only between a left press and its release, so a release whose press
        // went elsewhere is ignored.
        if (event->button() != Qt::LeftButton || !_pressClock.isValid()) {
            return;
        }
        const QPointF moved = event->position() - _pressAt;
        // The floor of one millisecond keeps the division below from dividing by zero when press
        // and release share a clock tick.
        const double seconds = std::max(0.001, _pressClock.elapsed() / 1000.0);
        _pressClock.invalidate();
        if (std::abs(moved.x()) > 12 && _screen->pageCount() > 1) {
            const double velocity = moved.x() / seconds;
            if (velocity < -200) {
                _screen->showPage(_screen->page() + 1);
            } else if (velocity > 200) {
                _screen->showPage(_screen->page() - 1);
            }
            return;
        }
        // Only a click on the sheet or picture itself opens the file; one on the bare well does
        // nothing.
        if (moved.manhattanLength() <= 12 && shownBox().contains(event->position())) {
            openInItsViewer(_screen, _screen->file());
        }
    }

private:
    enum class Mode { none, image, brokenImage, page, loading, noPreview };

    // The desk's soft shadow under the document, drawn as a few widening rings.
    void paintCardShadow(QPainter& p, const QRectF& box, double r) const
    {
        const bool dark = kit::roles(this).well.lightnessF() < 0.5;
        p.save();
        p.setPen(Qt::NoPen);
        // The rings run from widest to narrowest and overlap, so their opacity adds up towards the
        // document. On a light well the alpha climbs from 9 for the outermost to 19 for the
        // innermost, on a dark one from 22 to 42.
        for (int i = 6; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, (dark ? 22 : 9) + (6 - i) * (dark ? 4 : 2)));
            p.drawRoundedRect(box.translated(0, 6).adjusted(-i * 1.5, -i * 1.5 + 2, i * 1.5, i * 1.5), r + i, r + i);
        }
        p.restore();
    }

    // In device pixels, not layout units: a preview 500 wide on a screen of ratio 2 asks for 1000,
    // while one 800 wide would need 1600 and is held at 1400.
    int renderWidth() const { return std::clamp(int(std::lround(width() * devicePixelRatioF())), 300, 1400); }

    // The area left for the document. The strip for dots and label is taken off only when there is
    // more than one page, so the stage shrinks once the facts report several pages.
    QRectF stage() const
    {
        const int strip = _screen->pageCount() > 1 ? pageStrip : 0;
        return QRectF(wellPadding, wellPadding, width() - 2 * wellPadding, height() - 2 * wellPadding - strip);
    }

    // Fits the picture into the largest centred square of the stage, not into the stage itself.
    // With a side of 400, a 1600 by 900 picture becomes 400 by 225. Small pictures are scaled up
    // in the same way.
    QRectF imageBox() const
    {
        const QRectF s = stage();
        const double side = std::min(s.width(), s.height());
        const QRectF square(s.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        const QSizeF fitted = QSizeF(_image.size()).scaled(square.size(), Qt::KeepAspectRatio);
        return QRectF(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    }

    // Width over height of the current page as displayed. Missing facts, a page outside the list
    // or a ratio of 0.05 or less give the fallback, which also keeps pageBox from dividing by
    // zero.
    double aspect() const
    {
        const auto& facts = _screen->facts();
        const int page = _screen->page();
        if (!facts || facts->pageCount <= 0 || page >= facts->pages.size()) {
            return fallbackAspect;
        }
        const sheaf::PdfPageInfo& info = facts->pages[page];
        const double a = displayAspect(info.rotation, info.height, info.width);
        return a > 0.05 ? a : fallbackAspect;
    }

    // Tries the full stage width first and falls back to the full height if the sheet would be too
    // tall. On a stage of 600 by 500 with aspect 0.72 the height would be 833, so the sheet
    // becomes 360 by 500.
    QRectF pageBox() const
    {
        const QRectF s = stage();
        const double a = aspect();
        QSizeF size(s.width(), s.width() / a);
        if (size.height() > s.height()) {
            size = QSizeF(s.height() * a, s.height());
        }
        return QRectF(s.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }

    // The area that reacts to a click. The empty rectangle of the other modes contains no point,
    // so a click there opens nothing.
    QRectF shownBox() const
    {
        switch (_mode) {
        case Mode::image:
            return imageBox();
        case Mode::page:
        case Mode::loading:
            return pageBox();
        default:
            return {};
        }
    }

    // Makes the dots anew for the current page count. Deleting them at once is possible because a
    // click on a dot leads to pageChanged, which does not come here; a path from showPage to this
    // method would destroy the dots inside their own callback.
    void rebuildPaging()
    {
        delete _dots;
        _dots = nullptr;
        const int count = _screen->pageCount();
        // A single page needs no dots, and from nine pages on the label alone tells the position.
        if (count >= 2 && count <= 8) {
            QPointer<DocumentScreen> screen(_screen);
            _dots = new PageDots(
                count, _screen->page(),
                [screen](int index) {
                    if (screen) {
                        screen->showPage(index);
                    }
                },
                this);
            _dots->setObjectName(QStringLiteral("document-page-dots"));
            _dots->show();
        }
        place();
        refresh();
    }

    // Lays out the children by hand, as the preview has no layout. Dots sit at the leading edge
    // and the label in the trailing half, so both swap sides in a right-to-left layout.
    void place()
    {
        const QRectF s = stage();
        if (_dots) {
            const QSize hint = _dots->sizeHint();
            const int x = layoutDirection() == Qt::RightToLeft ? width() - wellPadding - hint.width() : wellPadding;
            _dots->setGeometry(x, int(s.bottom()) + (pageStrip - hint.height()) / 2 + 4, hint.width(), hint.height());
        }
        const int labelX = layoutDirection() == Qt::RightToLeft ? wellPadding : width() / 2;
        _label->setGeometry(labelX, int(s.bottom()) + 6, width() / 2 - wellPadding, pageStrip - 6);
        // The card keeps its own size unless the well is too small, in which case it is cut down
        // to the well less the padding.
        const QSize card = _card->sizeHint().boundedTo(size() - QSize(2 * wellPadding, 2 * wellPadding));
        _card->setGeometry(QRect(QPoint((width() - card.width()) / 2, (height() - card.height()) / 2), card));
        _loading->setGeometry(pageBox().adjusted(1, 1, -1, -1).toRect());
    }

    // Works out the mode from the screen's present state and then sets visibility, geometry and
    // painting to match. It can be called at any time: a page already in the cache is just looked
    // up again.
    void refresh()
    {
        const auto l10n = catalogueOf(this);
        const int count = _screen->pageCount();
        const int page = _screen->page();
        _label->setVisible(count > 1);
        if (count > 1) {
            // Pads to two digits, so the third page of twelve is given as 03 and 12. The
            // accessible texts get the plain numbers.
            auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
            _label->setText(l10n->appPageOf(two(page + 1), two(count)));
            _label->setAccessibleName(l10n->pdfAnnotatePageOf(page + 1, count));
            setAccessibleDescription(l10n->pdfAnnotatePageOf(page + 1, count));
        }
        _placeholder->setPalette(QPalette(kit::roles(this).canvas));
        Mode mode = Mode::noPreview;
        if (_isImage) {
            if (!_imageTried && width() > 0) {
                // Set before the read and whatever its outcome, so a picture that cannot be
                // decoded is tried once per size and not at every refresh.
                _imageTried = true;
                const int target = renderWidth();
                _image =
                    readPicture(_screen->file(), PictureRequest{QSize(target, target * 8), Qt::KeepAspectRatio, true});
            }
            mode = _image.isNull() ? Mode::brokenImage : Mode::image;
        } else if (_screen->previewSource() && width() > 0) {
            const auto render = _screen->renderPage(page, renderWidth());
            // The render may already be done here, either from the cache or because its coroutine
            // finished without suspending. A callback is added only to an unfinished one, since
            // the list is run just once.
            if (!render->done) {
                mode = Mode::loading;
                QPointer<DocumentPreview> self(this);
                // The render can outlive this widget, hence the guarded pointer. If the user has
                // turned the page meanwhile, the result stays in the cache and the preview is left
                // alone.
                render->waiting.append([self, page] {
                    if (self && self->_screen->page() == page) {
                        self->refresh();
                    }
                });
            } else if (render->png.isEmpty() || !_page.loadFromData(render->png)) {
                mode = Mode::noPreview;
            } else {
                mode = Mode::page;
            }
        } else if (_screen->previewSource()) {
            // There is something to render but no width to render it for. Nothing is shown until a
            // resize brings a size, which avoids a flash of the no-preview card.
            mode = Mode::none;
        }
        _mode = mode;
        _card->setVisible(mode == Mode::noPreview);
        _loading->setVisible(mode == Mode::loading);
        // Placed again on each refresh because pages of one document can differ in shape, and the
        // pulse has to follow the current page's box.
        place();
        update();
    }

    DocumentScreen* _screen;
    QWidget* _card;
    Pulse* _loading;
    QWidget* _placeholder;
    KitLabel* _label;
    PageDots* _dots = nullptr;
    bool _isImage = false;
    bool _imageTried = false;
    QImage _image;
    // Drawn only in page mode, so what is left in it from an earlier page does not show while
    // another one loads.
    QImage _page;
    Mode _mode = Mode::none;
    QPointF _pressAt;
    QElapsedTimer _pressClock;
};

} // namespace

DocumentScreen::DocumentScreen(QString file, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("DocumentScreen"));
    setFocusPolicy(Qt::StrongFocus);
    build();
}

// Runs its body once, however often the screen is shown. The flag has to be set before the signal
// at the end, because renderPage starts no work without it.
void DocumentScreen::start()
{
    // The services are reachable once the screen lies in a window's scope.
    if (_started) {
        return;
    }
    _started = true;
    _library = AppScope::of(this).library();
    if (_library) {
        connect(_library, &LibraryService::changesChanged, this, [this] { loadEntry(); });
    }
    loadEntry();
    if (fileKindOf(_file) == FileKind::pdf) {
        inspectFile();
    }
    if (isPreviewableOffice(_file)) {
        loadOfficePreview();
    }
    emit pageChanged(_page); // the preview asks for its page now that it can be rendered
}

DocumentScreen::~DocumentScreen()
{
    // The observer holds this screen as a subscriber and must not call it once it is gone.
    routeObserver().unsubscribe(this);
}

// Unknown facts count as one page, so showPage refuses every other index and the paging marks stay
// hidden until the real count arrives.
int DocumentScreen::pageCount() const
{
    return _facts && _facts->pageCount > 0 ? _facts->pageCount : 1;
}

// Out-of-range and unchanged indexes are dropped without a signal, so callers can pass the current
// page plus or minus one without looking at the ends.
void DocumentScreen::showPage(int index)
{
    if (index < 0 || index >= pageCount() || index == _page) {
        return;
    }
    _page = index;
    emit pageChanged(_page);
}

// Ordered from the page used longest ago to the one used last, as renderPage moves each page it
// serves to the end.
QList<int> DocumentScreen::cachedPages() const
{
    QList<int> pages;
    for (const auto& [page, render] : _renders) {
        pages << page;
    }
    return pages;
}

// A PDF is its own source. An office file has one only after loadOfficePreview has found a
// converted PDF; any other file has none.
std::optional<QString> DocumentScreen::previewSource() const
{
    if (fileKindOf(_file) == FileKind::pdf) {
        return _file;
    }
    return _previewPdf;
}

// Returns at once with a render that may still be empty; the caller checks done and, if it is not
// set, adds itself to waiting. A hit is taken out of the list and appended again below, which
// keeps the list in order of use.
std::shared_ptr<DocumentScreen::PageRender> DocumentScreen::renderPage(int index, int width)
{
    std::shared_ptr<PageRender> render;
    for (qsizetype i = 0; i < _renders.size(); ++i) {
        if (_renders[i].first == index) {
            render = _renders.takeAt(i).second;
            break;
        }
    }
    const std::optional<QString> source = previewSource();
    if (!render && !source) {
        // With no source the answer is finished and empty, which the preview takes as nothing to
        // show.
        render = std::make_shared<PageRender>();
        render->done = true;
    } else if (!render) {
        if (!_started) {
            // Not yet in a window: nothing to render with; asked again once shown.
            auto pending = std::make_shared<PageRender>();
            // This one is not cached, so the call after start begins a real render instead of
            // finding an entry that nobody will ever complete.
            return pending;
        }
        // Makes room before the new entry is appended, so the list ends at the limit. A dropped
        // render that is still running lives on through the coroutine's own pointer and still
        // calls its waiters.
        if (_renders.size() > cachedPageLimit - 1) {
            _renders.removeFirst();
        }
        render = std::make_shared<PageRender>();
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine's frame, whereas captures would die with the lambda when this method
        // returns.
        auto run = [](PdfService* pdf, QString input, int page, int px,
                       std::shared_ptr<PageRender> into) -> QCoro::Task<void> {
            std::optional<QByteArray> png;
            try {
                png = co_await pdf->renderPage(input, page, px);
            } catch (...) {
                png.reset(); // shown as the no-preview card
            }
            into->done = true;
            into->png = png.value_or(QByteArray());
            // The result is stored before the callbacks run because they read it through
            // renderPage. The list is moved out first, so a callback that touches it cannot
            // disturb the loop.
            const auto waiting = std::exchange(into->waiting, {});
            for (const auto& callback : waiting) {
                callback();
            }
        };
        QCoro::connect(run(AppScope::of(this).pdf(), *source, index, width, render), this, [] {});
    }
    _renders.append({index, render});
    return render;
}

// The same parts as the header's subtitle, upper-cased. Pages, size and folder are left out until
// they are known.
QString DocumentScreen::meta() const
{
    const auto l10n = catalogueOf(this);
    QList<l10n::LinePart> parts{fileTagText(_file)};
    if (_facts) {
        parts << l10n::words(l10n->appPagesShort(_facts->pageCount));
    }
    if (_entry) {
        parts << formatBytes(_entry->file.size) << folderPart(*l10n, _entry->file.folder);
    }
    return kit::upperCased(this, l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · ")));
}

// Height of the preview in the single-column layout: what the viewport leaves after the keys, held
// between 230 and 520. Six tools make two rows, so 432 is kept and a viewport of 800 gives 368.
// Eight tools make three rows, 516 is kept and 284 remains.
int DocumentScreen::previewHeight(int available, int toolCount)
{
    const int rows = DocumentActions::gridRows(toolCount);
    const int kept = rows * 76 + 172 + (rows - 1) * 8 + 82 + 18;
    return std::clamp(available - kept, 230, 520);
}

// Removes this screen's own route, which need not be the one on top. The flag makes it a one-time
// step, as a deleted or moved file and a later return can all ask for it.
void DocumentScreen::leave()
{
    if (_left) {
        return;
    }
    _left = true;
    if (_route && _route->navigator()) {
        // Used when no page route was subscribed: the enclosing route goes instead, but only if
        // the navigator has something to pop.
        _route->navigator()->remove(_route);
    } else if (Navigator* navigator = Navigator::of(this); navigator && Route::of(this) && navigator->canPop()) {
        navigator->remove(Route::of(this));
    }
}

void DocumentScreen::build()
{
    _tools = documentToolsFor(this, _file);

    auto* outer = kit::column(this, {});
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("document-content"));
    _scroll = homeScrollArea(_content);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);
    auto* column = kit::column(_content, {24, 16, 24, 24}, 18);

    // The content's column must be in place before any later header refresh, which swaps the
    // header inside it. This first call only creates the header.
    refreshHeader();
    column->addWidget(_header);

    _body = new QWidget;
    _body->setObjectName(QStringLiteral("document-body"));
    _bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, _body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(18);
    _preview = new DocumentPreview(this);
    // The preview is item 0 and the side area below item 1; layoutBody sets the stretch by these
    // positions, so the order must hold.
    _bodyLayout->addWidget(_preview);

    const QString file = _file;
    QPointer<DocumentScreen> self(this);
    // The key counts every tool on offer here, not the few the grid shows.
    auto* allTools = new AllToolsKey(int(availableFrom().size()), [self, file] {
        if (self) {
            if (Navigator* navigator = Navigator::of(self)) {
                navigator->push(commandScreenRoute(CommandScreenOptions{file, std::nullopt, {}}));
            }
        }
    });
    _actions = new DocumentActions(
        _file, _tools,
        [self] {
            if (self)
                self->runOpen();
        },
        [self] {
            if (self)
                self->runMore();
        },
        allTools);
    _side = homeScrollArea(_actions);
    _side->setObjectName(QStringLiteral("document-side"));
    _side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bodyLayout->addWidget(_side);
    // Key presses that reach either scroll area go through eventFilter before the area itself sees
    // them.
    _scroll->installEventFilter(this);
    _side->installEventFilter(this);
    column->addWidget(_body);
    column->addStretch(1);
}

// Builds a whole new header from the current entry and facts instead of changing the old one, so
// every change of either has to be followed by a call.
void DocumentScreen::refreshHeader()
{
    const auto l10n = catalogueOf(this);
    QPointer<DocumentScreen> self(this);
    const bool favorite = _entry && _entry->favorite;
    auto* star = new RoundIconButton(
        KitIcon::star, favorite ? l10n->appRemoveFavorite() : l10n->appAddFavorite(),
        [self] {
            if (self && self->_library && self->_entry) {
                // The star is not changed here. Its ink and label are fixed when it is built, so a
                // new state shows with the next header.
                QCoro::connect(self->_library->toggleFavorite(self->_file), self.data(), [] {});
            }
        },
        false, 44, favorite ? kit::roles(this).favorite : kit::roles(this).quiet);
    star->setObjectName(QStringLiteral("document-favorite"));
    star->setAccessibleName(star->toolTip());
    // Without a library entry there is nothing to mark, so the star stays disabled until loadEntry
    // has brought one.
    star->setEnabled(_entry.has_value());
    star->setProperty("orvelFavorite", favorite);
    auto* more = new RoundIconButton(KitIcon::more, l10n->appMoreActionsTooltip(), [self] {
        if (self) {
            self->runMore();
        }
    });
    more->setObjectName(QStringLiteral("document-more-actions"));
    more->setAccessibleName(l10n->appMoreActionsTooltip());

    InstrumentHeaderOptions options;
    options.title = QFileInfo(_file).completeBaseName();
    QList<l10n::LinePart> parts{fileTagText(_file)};
    if (_facts) {
        parts << l10n::words(l10n->appPagesShort(_facts->pageCount));
    }
    if (_entry) {
        parts << formatBytes(_entry->file.size) << folderPart(*l10n, _entry->file.folder);
    }
    options.subtitle = l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · "));
    options.leadingTooltip = l10n->appBackToDesk();
    options.actions = {star, more};
    options.onClose = [self] {
        if (self) {
            // Pops only while this route is the current one, so a second press after the screen
            // has begun to go does not close the one beneath.
            if (Navigator* navigator = Navigator::of(self);
                navigator && self->_route && navigator->isCurrent(self->_route) && navigator->canPop()) {
                navigator->pop();
            }
        }
    };
    auto* header = new InstrumentHeader(options, this);
    header->setObjectName(QStringLiteral("document-header"));
    header->leadingButton()->setObjectName(QStringLiteral("document-back"));
    _favorite = star;
    if (_header) {
        auto* column = static_cast<QVBoxLayout*>(_content->layout());
        // The layout lets go of the old header's item: it is ours to delete.
        delete column->replaceWidget(_header, header);
        // The old header may be the sender of the click that led here, so it is deleted from the
        // event loop. It is hidden now so that it does not stay visible until then.
        _header->deleteLater();
        _header->hide();
    }
    _header = header;
}

// Switches between side by side and stacked by the viewport width. Fixing a height sets both
// minimum and maximum, so each branch must release the heights the other one fixed, or they would
// stay after a resize across the limit.
void DocumentScreen::layoutBody()
{
    if (!_scroll || !_body) {
        return;
    }
    const int width = _scroll->viewport()->width();
    const int available = _scroll->viewport()->height();
    _split = width >= splitFrom;
    // The viewport height less the header, the column's top and bottom margins and the gap between
    // header and body.
    const int below = available - _header->sizeHint().height() - 16 - 24 - 18;
    if (_split) {
        _bodyLayout->setDirection(QBoxLayout::LeftToRight);
        _bodyLayout->setSpacing(16);
        // Five to four: of 900 pixels left after the gap, the preview aims at 500 and the keys at
        // 400.
        _bodyLayout->setStretch(0, 5);
        _bodyLayout->setStretch(1, 4);
        _side->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _side->setMinimumHeight(0);
        _side->setMaximumHeight(QWIDGETSIZE_MAX);
        _preview->setMinimumHeight(0);
        _preview->setMaximumHeight(QWIDGETSIZE_MAX);
        _body->setFixedHeight(std::max(below, 300));
    } else {
        _bodyLayout->setDirection(QBoxLayout::TopToBottom);
        _bodyLayout->setSpacing(18);
        _bodyLayout->setStretch(0, 0);
        _bodyLayout->setStretch(1, 0);
        _side->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _preview->setFixedHeight(previewHeight(available, int(_tools.size())));
        // The column's side margins of 24 each are taken off, so the keys' height is asked for the
        // width they really get. The side area does not scroll here; the outer one does.
        const int actionsWidth = width - 48;
        const int actionsHeight
            = _actions->hasHeightForWidth() ? _actions->heightForWidth(actionsWidth) : _actions->sizeHint().height();
        _side->setFixedHeight(actionsHeight);
        _body->setMinimumHeight(0);
        _body->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void DocumentScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

bool DocumentScreen::event(QEvent* event)
{
    // A change of parent can put the screen under another route, so the subscription is checked
    // then as well as on show.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        subscribeRoute();
    }
    if (event->type() == QEvent::Show) {
        start();
        layoutBody();
        // A child that had the focus keeps it when the screen is shown again; otherwise the screen
        // takes it, so the page keys work at once.
        if (!focusWidget()) {
            setFocus();
        }
    }
    return QWidget::event(event);
}

void DocumentScreen::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event)) {
        QWidget::keyPressEvent(event);
    }
}

bool DocumentScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll areas would take Page Up/Down and the arrows for scrolling.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Shared by the screen and its scroll areas. A page key counts as handled even at the first or
// last page, so holding it there does not start to scroll. Keys with Control, Alt or Meta are left
// to others.
bool DocumentScreen::handleKey(QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (_header) {
            // Goes through the back key, so Escape is bound by the same checks as a click on it.
            static_cast<InstrumentHeader*>(_header)->leadingButton()->click();
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
        showPage(_page - 1);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Down:
        showPage(_page + 1);
        return true;
    case Qt::Key_Left:
        // In a right-to-left layout the left arrow leads on to the next page and the right one
        // goes back.
        showPage(rtl ? _page + 1 : _page - 1);
        return true;
    case Qt::Key_Right:
        showPage(rtl ? _page - 1 : _page + 1);
        return true;
    default:
        return false;
    }
}

// Runs on every show, so the comparison with the stored route prevents a second subscription.
// Routes that are not page routes are passed over, and leave then finds its route another way.
void DocumentScreen::subscribeRoute()
{
    Route* route = Route::of(this);
    if (route && route->isPageRoute() && route != _route) {
        routeObserver().unsubscribe(this);
        _route = route;
        routeObserver().subscribe(this, route);
    }
}

void DocumentScreen::didPopNext()
{
    onReturn();
}

// The file may have changed or vanished while another screen was on top. If it no longer exists
// this screen goes too; otherwise the entry and the office preview are looked up again.
void DocumentScreen::onReturn()
{
    if (_left) {
        return;
    }
    if (!QFileInfo::exists(_file)) {
        leave();
        return;
    }
    loadEntry();
    if (isPreviewableOffice(_file)) {
        loadOfficePreview();
    }
}

void DocumentScreen::loadEntry()
{
    // Each call makes the earlier ones stale. If calls 4 and 5 overlap and 4 answers last, its
    // number no longer matches and its older entry is dropped.
    const int generation = ++_generation;
    auto run = [](QPointer<DocumentScreen> self, QPointer<LibraryService> library, QString file,
                   int generation) -> QCoro::Task<void> {
        if (!library) {
            co_return;
        }
        std::optional<LibraryEntry> entry;
        bool failed = false;
        try {
            entry = co_await library->entryFor(file);
        } catch (...) {
            // Only noted here, so the check for a destroyed screen or a newer call comes first and
            // a stale failure shows no message.
            failed = true;
        }
        if (!self || self->_generation != generation) {
            co_return;
        }
        if (failed) {
            const auto l10n = catalogueOf(self);
            showSnack(QPointer<QWidget>(self.data()), l10n->smLoadFailed(), SnackAction{l10n->smRetry(), [self] {
                                                                                            if (self) {
                                                                                                self->loadEntry();
                                                                                            }
                                                                                        }});
            co_return;
        }
        // An empty result is stored as well: it disables the star and takes size and folder out of
        // the header.
        self->_entry = entry;
        self->refreshHeader();
        self->layoutBody();
        emit self->entryChanged();
    };
    QCoro::connect(run(QPointer<DocumentScreen>(this), _library, _file, generation), this, [] {});
}

// Used for PDFs only. Until it ends the file counts as one page, and the first page can already be
// rendered meanwhile, as that needs no facts.
void DocumentScreen::inspectFile()
{
    auto run = [](QPointer<DocumentScreen> self, PdfService* pdf, QString file) -> QCoro::Task<void> {
        std::optional<PdfInspection> facts;
        try {
            facts = co_await pdf->inspect(file);
        } catch (...) {
            co_return; // no page count, one page, the fallback aspect
        }
        if (!self) {
            co_return;
        }
        self->_facts = std::move(facts);
        self->refreshHeader();
        emit self->factsChanged();
    };
    QCoro::connect(run(QPointer<DocumentScreen>(this), AppScope::of(this).pdf(), _file), this, [] {});
}

// Asks for a converted PDF that already exists and adopts it as the preview source. Called at the
// start and on each return to the screen, so it must cope with a preview that has appeared,
// changed or gone.
void DocumentScreen::loadOfficePreview()
{
    AppServices& services = AppScope::of(this);
    auto run = [](QPointer<DocumentScreen> self, OfficePreviewService* office, PdfService* pdf,
                   QString file) -> QCoro::Task<void> {
        std::optional<QString> preview;
        try {
            preview = co_await office->cached(file);
        } catch (...) {
            co_return;
        }
        // The same path as before, or none both times, leaves the page and the cached renders as
        // they are, so an ordinary return does not jump to page one.
        if (!self || preview == self->_previewPdf) {
            co_return;
        }
        if (!preview) {
            self->_previewPdf.reset();
            self->_facts.reset();
            self->_renders.clear();
            self->_page = 0;
            self->refreshHeader();
            emit self->factsChanged();
            co_return;
        }
        std::optional<PdfInspection> facts;
        try {
            facts = co_await pdf->inspect(*preview);
        } catch (...) {
            co_return; // a preview that cannot be read changes nothing
        }
        // Checked a second time because the screen can be closed during the second wait as well.
        if (!self) {
            co_return;
        }
        self->_previewPdf = preview;
        self->_facts = std::move(facts);
        // Renders are found by page index alone, so those of the old source would pass for pages
        // of the new one. Going back to page 0 needs no pageChanged, as factsChanged rebuilds
        // dots, label and preview.
        self->_renders.clear();
        self->_page = 0;
        self->refreshHeader();
        emit self->factsChanged();
    };
    QCoro::connect(run(QPointer<DocumentScreen>(this), services.officePreview(), services.pdf(), _file), this, [] {});
}

void DocumentScreen::runOpen()
{
    openInItsViewer(this, _file);
}

// A file without a library entry gets the plain file actions. With an entry, the library actions
// appear without their open item, which this screen offers itself.
void DocumentScreen::runMore()
{
    if (!_entry) {
        QCoro::connect(showFileActions(QPointer<QWidget>(this), _file), this, [] {});
        return;
    }
    QPointer<DocumentScreen> self(this);
    LibraryActionOptions options;
    options.includeOpen = false;
    // After a delete or a move the path this screen was built with no longer leads to the file, so
    // the screen closes.
    auto leaveScreen = [self] {
        if (self) {
            self->leave();
        }
    };
    options.onDeleted = leaveScreen;
    options.onMoved = leaveScreen;
    QCoro::connect(showLibraryActions(QPointer<QWidget>(this), *_entry, options), this, [] {});
}

} // namespace orvel
