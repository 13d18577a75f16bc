/*
 * Shows one page of a PDF at a time, gathers the boxes drawn on it or found by a text search, and
 * runs the job that redacts them. Opening a file fills the inspection, the first page's picture
 * and an empty set of boxes; moving to another page renders it again under a new token. The boxes,
 * kept in a map by zero-based page, are the state that drawing, undo, search and saving share. A
 * change to them goes through BusyState::edited and is followed by rebuild, which makes the
 * widgets anew from the fields. The canvas edits a list inside that map through a pointer, so
 * clearing the map has to be followed by a rebuild.
 */
#include "screens/pdf/redact_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/page_tool_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/glyph_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/spinner.h"
#include "ui/kit/stretched_image.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

constexpr int redactPageMargin = 12;
constexpr int redactViewHeight = 460;

// The backdrop of the page view: its one child, the white page, is laid out
// centred with its displayed aspect, redactPageMargin from the edges.
class RedactBackdrop : public QWidget {
public:
    // Takes the page over as its child, so Qt deletes it with the backdrop. An aspect of zero or
    // less falls back to about 0.707, an upright page, since resizeEvent needs a shape with some
    // width.
    RedactBackdrop(QWidget* page, double aspect, QColor backdrop, QWidget* parent = nullptr)
        : QWidget(parent), _page(page), _aspect(aspect > 0 ? aspect : 1 / 1.414)
    {
        page->setParent(this);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, backdrop);
        setPalette(palette);
        setMinimumHeight(redactViewHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Kept at 1 or more, as a widget narrower than the two margins would otherwise give a
        // negative room to scale into.
        const QSizeF room(std::max(1, width() - 2 * redactPageMargin), std::max(1, height() - 2 * redactPageMargin));
        // The 1000 only sets a shape to scale. With aspect 0.7 in a widget of 624 by 460, the room
        // is 600 by 436, so 700 by 1000 shrinks to 305.2 by 436 and the page lands at x 159, y 12.
        const QSizeF size = QSizeF(_aspect * 1000, 1000).scaled(room, Qt::KeepAspectRatio);
        _page->setGeometry(QRect(QPoint(int((width() - size.width()) / 2), int((height() - size.height()) / 2)),
                                 size.toSize()));
    }

private:
    QWidget* _page;
    double _aspect;
};

// A child laid out over the whole of its parent.
class RedactFill : public QWidget {
public:
    // Used in place of a layout around the child, whose size hint therefore plays no part in
    // sizing the page.
    explicit RedactFill(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), _child(child)
    {
        child->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { _child->setGeometry(rect()); }

private:
    QWidget* _child;
};

// The enabled state is settled when the button is made and nothing here updates it later; a change
// of page or boxes reaches it through the next rebuild.
QPushButton* redactAction(KitIcon icon, const QString& tip, const QString& name, bool enabled)
{
    auto* button = kit::iconButton(icon, tip, name, QSize(40, 36));
    button->setEnabled(enabled);
    return button;
}

} // namespace

RedactPdfScreen::RedactPdfScreen(ToolInput* input, QWidget* parent) : PdfPagesToolState(input, parent) {}

RedactPdfScreen::~RedactPdfScreen() = default;

// Looks the page up with find, so that asking never inserts an entry; a page with none gives an
// empty list. The caller gets a copy, and changing it leaves the screen's boxes alone.
QList<CanvasBox> RedactPdfScreen::current() const
{
    const auto it = _boxes.find(_page);
    return it == _boxes.end() ? QList<CanvasBox>() : it->second;
}

// Counted on the same request that save sends, so the number shown and the boxes redacted cannot
// drift apart. Each call copies the boxes of all pages to build it.
int RedactPdfScreen::boxCount() const
{
    return saveRequest().boxCount();
}

int RedactPdfScreen::markedPages() const
{
    return saveRequest().markedPages();
}

// Pages are counted from zero inside and from one on screen: _page 0 of a 5-page file reads as
// page 1 of 5. The box count covers the whole file, not just the page shown.
QString RedactPdfScreen::pageLabel() const
{
    const AppLocalizations& l10n = l10nOf(this);
    const int count = _inspection ? _inspection->pageCount : 0;
    const int boxes = boxCount();
    return boxes == 0 ? l10n.pdfAnnotatePageOf(_page + 1, count) : l10n.pdfRedactPageOfBoxes(_page + 1, count, boxes);
}

QCoro::Task<void> RedactPdfScreen::open(QString file)
{
    QPointer<RedactPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    // The request asks for the first page's picture along with the inspection, so page 0 needs no
    // separate call of render. The job holds its own copy of the request.
    RedactOpenRequest request;
    request.input = file;
    request.renderWidth = renderWidth;
    std::function<JobTask<RedactOpenResult>(JobContext)> start = [pdf, request](JobContext job) {
        return runRedactOpen(pdf, request, std::move(job));
    };
    std::function<void(RedactOpenResult)> keep = [self](RedactOpenResult opened) { self->takeOpened(opened); };
    QCoro::Task<bool> opening = busyState().runTaking(std::move(start), std::move(keep));
    co_await std::move(opening);
}

void RedactPdfScreen::takeOpened(const RedactOpenResult& opened)
{
    // A render of the file shown before is dropped when it ends.
    ++_renderToken;
    // The file, its inspection, the boxes and the picture change together inside one edit, so no
    // box of the former file is left to be applied to the new one.
    busyState().edited([&] {
        _file = opened.file;
        _inspection = opened.inspection;
        _boxes.clear();
        _page = 0;
        _boxes[0];
        _image = opened.firstPage;
        // Records which page the picture shows; buildPageView uses the picture only while this
        // equals _page.
        _imagePage = opened.firstPage ? std::optional<int>(0) : std::nullopt;
        _renderFailed = opened.firstPageFailed;
    });
    // At once: the old canvas points into the boxes just cleared.
    rebuild();
}

// Renders the current page in two rebuilds: the first, before the wait, takes the old picture away
// and shows the spinner, the second shows the picture or the retry button.
QCoro::Task<void> RedactPdfScreen::render()
{
    if (!_file) {
        co_return;
    }
    // Marks this render as the latest. If token 5 is still rendering when the user moves on, the
    // next call takes 6, and the first one finds 6 instead of 5 when it ends and changes nothing.
    const int token = ++_renderToken;
    const int page = _page;
    _image.reset();
    _imagePage.reset();
    _renderFailed = false;
    rebuild();
    // The screen may be deleted during the wait, so after it the members are reached only through
    // this pointer, once it has been tested.
    QPointer<RedactPdfScreen> self(this);
    std::optional<QByteArray> png;
    bool failed = false;
    try {
        JobTask<std::optional<QByteArray>> rendering = AppScope::of(this).pdf()->renderPage(*_file, page, renderWidth);
        png = co_await std::move(rendering);
        // No picture and an exception end the same way, with the retry button on the page.
        failed = !png;
    } catch (...) {
        failed = true;
    }
    if (!self || self->_renderToken != token) {
        co_return;
    }
    if (failed) {
        self->_renderFailed = true;
    } else {
        self->_image = png;
        self->_imagePage = page;
    }
    self->rebuild();
}

// An index outside the file is ignored, so callers may pass page() - 1 or page() + 1 unchecked.
// The boxes of the page left behind stay in the map, and render does the rebuild. Turning a page
// is no edit, so a shown result stays.
void RedactPdfScreen::goTo(int index)
{
    if (busyState().busy() || !_inspection || index < 0 || index >= _inspection->pageCount) {
        return;
    }
    _page = index;
    _boxes[index];
    unawaited(render(), QStringLiteral("RedactPdfScreen.render"));
}

// A shown result means the boxes have been saved. The next edit drops that result, and the boxes
// count as unsaved again.
bool RedactPdfScreen::hasUnsavedWork() const
{
    if (_result) {
        return false;
    }
    // Tests the lists and not the entries, because merely visiting a page leaves an empty list in
    // the map.
    return std::any_of(_boxes.begin(), _boxes.end(), [](const auto& page) { return !page.second.isEmpty(); });
}

QCoro::Task<bool> RedactPdfScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

// Runs after the list has changed, since the canvas writes straight into it; that is why edited
// gets no change to make here.
void RedactPdfScreen::boxesEdited()
{
    busyState().edited();
    // Deferred: the canvas that reported the change is replaced by the rebuild.
    QPointer<RedactPdfScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->rebuild();
        }
    });
}

// The box goes to the end of the current page's list, which is the end undo takes from.
void RedactPdfScreen::addBox(CanvasBox box)
{
    if (busyState().busy() || !_inspection) {
        return;
    }
    _boxes[_page].append(box);
    boxesEdited();
}

// Takes back the last box of the current page only, whether drawn or found. After two drawn boxes
// and three hits on a page, the first three calls remove the hits, last one first.
void RedactPdfScreen::undo()
{
    auto it = _boxes.find(_page);
    if (busyState().busy() || it == _boxes.end() || it->second.isEmpty()) {
        return;
    }
    busyState().edited([&] { it->second.removeLast(); });
    rebuild();
}

// Empties the current page's list but keeps its entry; other pages are untouched and there is no
// way back through undo.
void RedactPdfScreen::clearPage()
{
    auto it = _boxes.find(_page);
    if (busyState().busy() || it == _boxes.end() || it->second.isEmpty()) {
        return;
    }
    busyState().edited([&] { it->second.clear(); });
    rebuild();
}

QCoro::Task<void> RedactPdfScreen::find()
{
    if (busyState().busy() || !_file) {
        co_return;
    }
    RedactFindRequest request;
    request.input = *_file;
    // Reads the live field, as _findText is brought up to date only by rebuild. The stored text
    // serves when no field is built.
    request.text = _find ? _find->text() : _findText;
    QPointer<RedactPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    std::function<JobTask<RedactFindResult>(JobContext)> start = [pdf, request](JobContext job) {
        return runRedactFind(pdf, request, std::move(job));
    };
    std::function<void(RedactFindResult)> keep = [self](RedactFindResult found) { self->takeFound(found); };
    QCoro::Task<bool> finding = busyState().runKeeping(std::move(start), std::move(keep));
    co_await std::move(finding);
}

// Without a hit it returns before the edit, so boxes and a shown result stay as they are. Hits go
// to their own pages, visited or not, and are not compared with boxes already there: repeating a
// search adds them again.
void RedactPdfScreen::takeFound(const RedactFindResult& found)
{
    const AppLocalizations& l10n = l10nOf(this);
    if (found.hits.isEmpty()) {
        showSnack(QPointer<QWidget>(this), l10n.pdfRedactNoMatch(found.query));
        return;
    }
    busyState().edited([&] {
        for (const TextHit& hit : found.hits) {
            _boxes[hit.page].append(CanvasBox{hit.box.x, hit.box.y, hit.box.width, hit.box.height});
        }
    });
    rebuild();
    showSnack(QPointer<QWidget>(this), l10n.pdfRedactMarked(int(found.hits.size())));
}

// Hands over every entry of the map, also the empty lists of pages merely visited, so mark has to
// accept a list without boxes. Before a file is open the input is an empty string.
RedactPdfRequest RedactPdfScreen::saveRequest() const
{
    RedactPdfRequest request;
    request.input = _file.value_or(QString());
    for (const auto& [page, list] : _boxes) {
        QList<BurnBox> burn;
        for (const CanvasBox& b : list) {
            burn.append(BurnBox{b.x, b.y, b.width, b.height});
        }
        request.mark(page, burn);
    }
    return request;
}

QCoro::Task<void> RedactPdfScreen::save()
{
    if (busyState().busy() || !_file || boxCount() == 0) {
        co_return;
    }
    // Made now: the boxes may change while the run goes on.
    const RedactPdfRequest request = saveRequest();
    QPointer<RedactPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    std::function<JobTask<RedactionResult>(JobContext)> start = [pdf, request](JobContext job) {
        return runRedactPdf(pdf, request, std::move(job));
    };
    // The boxes are kept after a run; storing the result is what makes hasUnsavedWork answer false
    // and rebuild add the result panel.
    std::function<void(RedactionResult)> keep = [self](RedactionResult result) {
        self->_result = result;
        self->rebuild();
    };
    QCoro::Task<bool> saving = busyState().runKeeping(std::move(start), std::move(keep));
    co_await std::move(saving);
}

// Needs _inspection to be set, which rebuild checks before calling. The page holds one of three
// things: the retry button after a failed render, the canvas when the picture belongs to this
// page, or else the spinner.
QWidget* RedactPdfScreen::buildPageView()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    // The page list may be shorter than the page index asks for; default page data then stands in
    // for the missing entry.
    const sheaf::PdfPageInfo info = _page < _inspection->pages.size() ? _inspection->pages[_page] : sheaf::PdfPageInfo{};
    const double aspect = displayAspect(info.rotation, info.height, info.width);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("redactPage"));
    page->setAutoFillBackground(true);
    QPalette white = page->palette();
    white.setColor(QPalette::Window, Qt::white);
    page->setPalette(white);
    QWidget* inside = nullptr;
    _canvas = nullptr;
    if (_renderFailed) {
        auto* retry = new QPushButton(kit::asWritten(l10n.smRetry()));
        retry->setObjectName(QStringLiteral("redactRetry"));
        retry->setProperty("orvelButton", QStringLiteral("text"));
        QPointer<RedactPdfScreen> self(this);
        connect(retry, &QPushButton::clicked, this, [self] {
            // Put off until the click has been handled, because render rebuilds at once and that
            // replaces the very button being clicked.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->render(), QStringLiteral("RedactPdfScreen.render"));
                }
            });
        });
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->addWidget(retry, 0, Qt::AlignCenter);
        inside = box;
    } else if (_image && _imagePage == _page) {
        QImage image;
        image.loadFromData(*_image, "PNG");
        QPointer<RedactPdfScreen> self(this);
        // The canvas gets the address of the current page's list, not a copy, so what is drawn is
        // in _boxes by the time the callback runs.
        _canvas = new BoxCanvas(&_boxes[_page], [self] {
            if (self) {
                self->boxesEdited();
            }
        }, new StretchedImage(image), QColor::fromRgba(0x8C000000), QColor::fromRgba(0xFFE11D48));
        _canvas->setObjectName(QStringLiteral("redact-canvas"));
        // Keeps the mouse from changing boxes while a job runs. It is set once per canvas, so a
        // change of the busy state needs a rebuild to take effect.
        _canvas->setAttribute(Qt::WA_TransparentForMouseEvents, busyState().busy());
        inside = _canvas;
    } else {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->addWidget(new Spinner(28, 3, colors.accent), 0, Qt::AlignCenter);
        inside = box;
    }
    auto* filled = new RedactFill(inside, page);
    filled->setGeometry(page->rect());
    auto* layout = kit::column(page, {});
    layout->addWidget(filled);
    return new RedactBackdrop(page, aspect, colors.well);
}

void RedactPdfScreen::rebuild()
{
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::redactPdf);
    const bool busy = this->busy();
    QPointer<RedactPdfScreen> self(this);
    const auto later = [this](std::function<void(RedactPdfScreen*)> act) { this->later([this, act] { act(this); }); };
    bool findFocused = false;
    // The typed text and the focus are read before takeDown, while the old field is still there;
    // otherwise each rebuild would wipe the search being typed.
    if (_find) {
        _findText = _find->text();
        findFocused = _find->hasFocus();
    }
    const std::optional<QString> dismissed = takeDown();
    // Cleared here because the branch without a file makes neither widget, and the pointers would
    // go on naming the old ones.
    _canvas = nullptr;
    _find = nullptr;

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    // Stays empty until there is a box to redact; up to then the button's label asks for a box to
    // be drawn.
    std::function<void()> action;
    QString label = l10n.pdfRedactDrawBox();
    if (!_file || !_inspection) {
        FileSlotOptions slot;
        slot.label = busy ? l10n.signPdfOpening() : l10n.pdfRotateChoosePdf();
        slot.enabled = !busy;
        o.children << makeFileSlot(slot);
    } else {
        const bool pageHasBoxes = !current().isEmpty();
        auto* undoButton =
            redactAction(KitIcon::undo, l10n.signPadUndo(), QStringLiteral("redactUndo"), !busy && pageHasBoxes);
        connect(undoButton, &QPushButton::clicked, this, [later] { later([](RedactPdfScreen* s) { s->undo(); }); });
        auto* clear = redactAction(KitIcon::trash, l10n.pdfAnnotateClearPage(), QStringLiteral("redactClearPage"),
                                   !busy && pageHasBoxes);
        connect(clear, &QPushButton::clicked, this, [later] { later([](RedactPdfScreen* s) { s->clearPage(); }); });
        auto* another =
            redactAction(KitIcon::folder, l10n.pdfRedactChooseAnother(), QStringLiteral("redactChooseAnother"), !busy);
        connect(another, &QPushButton::clicked, this,
                [later] { later([](RedactPdfScreen* s) { unawaited(s->pick(), QStringLiteral("RedactPdfScreen.pick")); }); });
        o.actions = {undoButton, clear, another};

        // The page view takes the wide layout's pane and its height.
        o.previewIndex = 0;
        o.previewFills = true;
        o.children << buildPageView();
        if (_result) {
            DoneRequest request;
            request.outputs = {_result->file};
            request.message = redactPdfSummary(*_result, l10n);
            o.children << new ResultPanel(request);
        }
        auto* findRow = new QWidget;
        auto* h = kit::row(findRow, {});
        _find = new QLineEdit(_findText);
        _find->setObjectName(QStringLiteral("redactFind"));
        _find->setPlaceholderText(l10n.pdfRedactFindLabel());
        _find->setAccessibleName(l10n.pdfRedactFindLabel());
        _find->setMinimumHeight(36);
        // The field stays enabled during a job, so Return can still arrive then and is ignored.
        connect(_find, &QLineEdit::returnPressed, this, [later] {
            later([](RedactPdfScreen* s) {
                if (!s->busy()) {
                    unawaited(s->find(), QStringLiteral("RedactPdfScreen.find"));
                }
            });
        });
        h->addWidget(_find, 1);
        auto* markAll = new QPushButton(kit::asWritten(l10n.pdfRedactMarkAll()));
        markAll->setObjectName(QStringLiteral("redactMarkAll"));
        markAll->setProperty("orvelButton", QStringLiteral("filled"));
        markAll->setEnabled(!busy);
        connect(markAll, &QPushButton::clicked, this,
                [later] { later([](RedactPdfScreen* s) { unawaited(s->find(), QStringLiteral("RedactPdfScreen.find")); }); });
        h->addWidget(markAll);
        o.children << findRow;

        auto* nav = new QWidget;
        auto* n = kit::row(nav, {});
        auto* prev = redactAction(KitIcon::chevronBack, l10n.pdfAnnotatePrevPage(), QStringLiteral("redactPrevPage"),
                                  !busy && _page > 0);
        connect(prev, &QPushButton::clicked, this, [later] { later([](RedactPdfScreen* s) { s->goTo(s->page() - 1); }); });
        // With 5 pages, _page 3 still allows a step since 4 < 5, while _page 4 is the last and
        // disables the button.
        auto* next = redactAction(KitIcon::chevronForward, l10n.pdfAnnotateNextPage(), QStringLiteral("redactNextPage"),
                                  !busy && _page + 1 < _inspection->pageCount);
        connect(next, &QPushButton::clicked, this, [later] { later([](RedactPdfScreen* s) { s->goTo(s->page() + 1); }); });
        auto* where = new KitLabel(pageLabel(), kit::bodyStyle, 1, Qt::AlignCenter);
        where->setObjectName(QStringLiteral("redactPageLabel"));
        n->addWidget(prev);
        n->addWidget(where, 1);
        n->addWidget(next);
        o.children << nav;
        if (!_result) {
            auto* help = new KitLabel(l10n.pdfRedactHelp(), kit::smallStyle, 3, Qt::AlignCenter);
            help->setObjectName(QStringLiteral("redactHelp"));
            o.children << help;
        }
        // The label names the number of marked pages, not of boxes. The action calls save, which
        // checks the boxes again for itself.
        if (boxCount() > 0) {
            label = l10n.pdfRedactSave(markedPages());
            action = [self] {
                if (self) {
                    unawaited(self->save(), QStringLiteral("RedactPdfScreen.save"));
                }
            };
        }
    }
    mount(std::move(o), new PrimaryButton(label, action, KitIcon::eye, busy), dismissed);
    // Gives the focus back to the new field, so typing can go on across a rebuild.
    if (findFocused && _find) {
        _find->setFocus();
    }
}

// Null while no file is open. Each rebuild replaces the field, so the pointer should not be kept.
QLineEdit* RedactPdfScreen::findField() const
{
    return _find;
}

// Null whenever the page shows the spinner or the retry button, and replaced by each rebuild like
// the search field.
BoxCanvas* RedactPdfScreen::canvas() const
{
    return _canvas;
}

} // namespace orvel
