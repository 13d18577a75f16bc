#include "screens/pdf/redact_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/pdf/page_geometry.h"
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
        const QSizeF room(std::max(1, width() - 2 * redactPageMargin), std::max(1, height() - 2 * redactPageMargin));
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
    explicit RedactFill(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), _child(child)
    {
        child->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { _child->setGeometry(rect()); }

private:
    QWidget* _child;
};

QPushButton* redactAction(KitIcon icon, const QString& tip, const QString& name, bool enabled)
{
    auto* button = kit::iconButton(icon, tip, name, QSize(40, 36));
    button->setEnabled(enabled);
    return button;
}

} // namespace

RedactPdfScreen::RedactPdfScreen(ToolInput* input, QWidget* parent) : PdfPagesToolState(input, parent) {}

RedactPdfScreen::~RedactPdfScreen() = default;

QList<CanvasBox> RedactPdfScreen::current() const
{
    const auto it = _boxes.find(_page);
    return it == _boxes.end() ? QList<CanvasBox>() : it->second;
}

int RedactPdfScreen::boxCount() const
{
    int n = 0;
    for (const auto& [page, list] : _boxes) {
        n += int(list.size());
    }
    return n;
}

int RedactPdfScreen::markedPages() const
{
    return int(std::count_if(_boxes.begin(), _boxes.end(), [](const auto& entry) { return !entry.second.isEmpty(); }));
}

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
    BusyState::ContextWork work = [self, pdf, file](JobContext job) {
        return openJob(self, pdf, file, std::move(job));
    };
    const bool opened = co_await busyState().runBusyInContext(std::move(work));
    if (opened && self) {
        co_await self->render();
    }
}

JobTask<void> RedactPdfScreen::openJob(QPointer<RedactPdfScreen> self, PdfService* pdf, QString file, JobContext job)
{
    JobTask<PdfInspection> inspecting = pdf->inspect(file, job);
    const PdfInspection inspection = co_await std::move(inspecting);
    if (!self) {
        co_return;
    }
    self->busyState().setState([&] {
        self->busyState().edited([&] {
            self->_file = file;
            self->_inspection = inspection;
            self->_boxes.clear();
            self->_page = 0;
            self->_boxes[0];
            self->_image.reset();
            self->_imagePage.reset();
        });
    });
    // At once: the old canvas points into the boxes just cleared.
    self->rebuild();
}

QCoro::Task<void> RedactPdfScreen::render()
{
    if (!_file) {
        co_return;
    }
    const int token = ++_renderToken;
    const int page = _page;
    _image.reset();
    _imagePage.reset();
    _renderFailed = false;
    rebuild();
    QPointer<RedactPdfScreen> self(this);
    std::optional<QByteArray> png;
    bool failed = false;
    try {
        JobTask<std::optional<QByteArray>> rendering = AppScope::of(this).pdf()->renderPage(*_file, page, renderWidth);
        png = co_await std::move(rendering);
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

void RedactPdfScreen::goTo(int index)
{
    if (busyState().busy() || !_inspection || index < 0 || index >= _inspection->pageCount) {
        return;
    }
    _page = index;
    _boxes[index];
    unawaited(render(), QStringLiteral("RedactPdfScreen.render"));
}

bool RedactPdfScreen::hasUnsavedWork() const
{
    if (_result) {
        return false;
    }
    return std::any_of(_boxes.begin(), _boxes.end(), [](const auto& page) { return !page.second.isEmpty(); });
}

QCoro::Task<bool> RedactPdfScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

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

void RedactPdfScreen::addBox(CanvasBox box)
{
    if (busyState().busy() || !_inspection) {
        return;
    }
    _boxes[_page].append(box);
    boxesEdited();
}

void RedactPdfScreen::undo()
{
    auto it = _boxes.find(_page);
    if (busyState().busy() || it == _boxes.end() || it->second.isEmpty()) {
        return;
    }
    busyState().edited([&] { it->second.removeLast(); });
    rebuild();
}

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
    const QString text = _find ? _find->text() : _findText;
    QPointer<RedactPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    const QString file = *_file;
    BusyState::ContextWork work = [self, pdf, file, text](JobContext job) {
        return findJob(self, pdf, file, text, std::move(job));
    };
    co_await busyState().runBusyInContext(std::move(work));
}

JobTask<void> RedactPdfScreen::findJob(QPointer<RedactPdfScreen> self, PdfService* pdf, QString file, QString text,
                                       JobContext job)
{
    JobTask<QList<TextHit>> finding = pdf->findText(file, text, job);
    const QList<TextHit> hits = co_await std::move(finding);
    if (!self) {
        co_return;
    }
    const AppLocalizations& l10n = l10nOf(self);
    if (hits.isEmpty()) {
        showSnack(QPointer<QWidget>(self.data()), l10n.pdfRedactNoMatch(text.trimmed()));
        co_return;
    }
    self->busyState().setState([&] {
        self->busyState().edited([&] {
            for (const TextHit& hit : hits) {
                self->_boxes[hit.page].append(CanvasBox{hit.box.x, hit.box.y, hit.box.width, hit.box.height});
            }
        });
    });
    self->rebuild();
    showSnack(QPointer<QWidget>(self.data()), l10n.pdfRedactMarked(int(hits.size())));
}

QCoro::Task<void> RedactPdfScreen::save()
{
    if (busyState().busy() || !_file || boxCount() == 0) {
        co_return;
    }
    // A copy: the boxes may change while the run goes on.
    RedactionBoxes boxes;
    for (const auto& [page, list] : _boxes) {
        QList<BurnBox> burn;
        for (const CanvasBox& b : list) {
            burn.append(BurnBox{b.x, b.y, b.width, b.height});
        }
        boxes.append({page, burn});
    }
    QPointer<RedactPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    const QString file = *_file;
    BusyState::ContextWork work = [self, pdf, file, boxes](JobContext job) {
        return saveJob(self, pdf, file, boxes, std::move(job));
    };
    co_await busyState().runBusyInContext(std::move(work));
}

JobTask<void> RedactPdfScreen::saveJob(QPointer<RedactPdfScreen> self, PdfService* pdf, QString file,
                                       RedactionBoxes boxes, JobContext job)
{
    JobTask<RedactionResult> redacting = pdf->redact(file, boxes, job.progress(), job);
    const RedactionResult result = co_await std::move(redacting);
    if (self) {
        self->busyState().setState([&] { self->_result = result; });
        self->rebuild();
    }
}

QWidget* RedactPdfScreen::buildPageView()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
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
        _canvas = new BoxCanvas(&_boxes[_page], [self] {
            if (self) {
                self->boxesEdited();
            }
        }, new StretchedImage(image), QColor::fromRgba(0x8C000000), QColor::fromRgba(0xFFE11D48));
        _canvas->setObjectName(QStringLiteral("redact-canvas"));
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
    if (_find) {
        _findText = _find->text();
        findFocused = _find->hasFocus();
    }
    const std::optional<QString> dismissed = takeDown();
    _canvas = nullptr;
    _find = nullptr;

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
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
            request.message = l10n.pdfRedactSummary(_result->boxes, _result->pages);
            o.children << new ResultPanel(request);
        }
        auto* findRow = new QWidget;
        auto* h = kit::row(findRow, {});
        _find = new QLineEdit(_findText);
        _find->setObjectName(QStringLiteral("redactFind"));
        _find->setPlaceholderText(l10n.pdfRedactFindLabel());
        _find->setAccessibleName(l10n.pdfRedactFindLabel());
        _find->setMinimumHeight(36);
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
    if (findFocused && _find) {
        _find->setFocus();
    }
}

QLineEdit* RedactPdfScreen::findField() const
{
    return _find;
}

BoxCanvas* RedactPdfScreen::canvas() const
{
    return _canvas;
}

} // namespace orvel
