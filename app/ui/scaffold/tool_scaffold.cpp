/*
 * Lays out a tool screen's widgets inside a frame that is thrown away and made again whenever the
 * layout changes, while the sections, actions, primary action and done sheet live on. The
 * constructor takes these widgets over hidden, and the first resize event does the first build. A
 * rebuild takes the kept widgets out of the old frame, fills a new one through one of three
 * builders, shows what was placed and then updates the bottom bar and the scroll position. The
 * done scope wraps the body outside the frame and reports its sheet through a callback, which
 * rebuilds once a first build exists. The builders share the members for the bar, panel and
 * progress, which are null between frames.
 */
#include "ui/scaffold/tool_scaffold.h"

#include "l10n/app_localizations.h"
#include "services/jobs/job_manager.h"
#include "ui/catalogue_of.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/document_preview_pane.h"
#include "ui/kit/hinge.h"
#include "ui/kit/job_progress_panel.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/status_pill.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/bottom_action_bar.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/save_folder_chip.h"
#include "ui/scaffold/tool_back_button.h"
#include "ui/theme/style_builders.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// parent: where the scroll area goes, so that the content measures itself
// in the window's theme from the start.
QScrollArea* scrollOf(QWidget* content, QWidget* parent = nullptr)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns the content's background filling on, so this must come after
    // it; otherwise the content would paint over what lies behind the scroll area.
    content->setAutoFillBackground(false);
    return scroll;
}

// A rounded canvas holding a preview section.
class PreviewCanvas : public QWidget {
public:
    PreviewCanvas(QWidget* child, bool fill, bool compact, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        if (fill) {
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(child);
            return;
        }
        layout->setContentsMargins(20, 20, 20, 20);
        auto* inner = new QWidget;
        auto* v = new QVBoxLayout(inner);
        // The stretches above and below share the spare height, which centres a child shorter than
        // the viewport; a taller one scrolls.
        v->addStretch();
        v->addWidget(new CenteredColumn(child, compact ? 520 : 720, false));
        v->addStretch();
        layout->addWidget(scrollOf(inner, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        kit::paintBox(p, rect(), kit::radius(this, 20), kit::roles(this).canvas, {}, 0);
    }
};

// Gives its one child the whole of its own box, with no height-for-width:
// the child takes what room the page leaves, down to its own minimum.
class FillSlot : public QWidget {
public:
    // There is no layout here: the constructor only adopts the child, and resizeEvent gives it the
    // slot's geometry. That keeps a height-for-width child from dictating the height of the page
    // column.
    explicit FillSlot(QWidget* child) : _child(child)
    {
        child->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return _child ? _child->sizeHint() : QSize(); }
    // Reads the minimum height set on the child, not its minimum size hint. A child with a minimum
    // height of 240 gives 0 by 240, so the slot never forces the page wider, and the page scrolls
    // once less than 240 is left for it.
    QSize minimumSizeHint() const override
    {
        return _child ? QSize(0, std::max(_child->minimumHeight(), 0)) : QSize();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (_child) {
            _child->setGeometry(rect());
        }
    }

private:
    QPointer<QWidget> _child;
};

// The options panel: painted in the theme on screen, so a switch shows
// before (and without) a build of the scaffold.
class SurfacePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit::roles(this).surface); }
};

// A line one pixel thick. Only the thickness is fixed; the length comes from the layout it is put
// in.
class Rule : public QWidget {
public:
    explicit Rule(bool vertical) : _vertical(vertical)
    {
        vertical ? setFixedWidth(1) : setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit::roles(this).divider); }

private:
    bool _vertical;
};

// Used both to draw the title and to measure it in header(), so the measured width matches the
// drawn text. A change to the style belongs here, not in one of the two places.
TextStyle headline(const QWidget* w, double size)
{
    TextStyle s = heroStyle(w, size);
    s.lineHeight = 1.1;
    return s;
}

} // namespace

// Takes ownership of the widgets in the options by making them children of the scaffold. No frame
// is built here, because the layout depends on a size that only the first resizeEvent brings.
ToolScaffold::ToolScaffold(ToolScaffoldOptions options, ToolScaffoldServices services, QObject* owner, QWidget* parent)
    : JobTitleSource(parent), _options(std::move(options)), _services(services), _owner(owner)
{
    // Result panels are no sections: the first feeds the scope, the rest
    // stay hidden with the scaffold.
    ResultPanel* result = nullptr;
    QList<QWidget*> sections;
    for (int i = 0; i < int(_options.children.size()); ++i) {
        QWidget* w = _options.children[i];
        auto* panel = qobject_cast<ResultPanel*>(w);
        if (!panel) {
            sections << w;
            continue;
        }
        if (!result) {
            result = panel;
            // The index counted the result panel, which is no longer in the list. With children A,
            // result, B and an index of 2, the sections become A, B and the index becomes 1, still
            // B.
            if (_options.previewIndex && i < *_options.previewIndex) {
                --*_options.previewIndex;
            }
        }
        w->setParent(this);
        w->hide();
    }
    _options.children = sections;
    // An explicit hide is needed: Qt shows child widgets along with their parent unless they were
    // hidden by a call. Without it, sections not yet placed would appear at the scaffold's corner.
    for (QWidget* w : _options.children) {
        w->setParent(this);
        w->hide();
    }
    if (_options.primaryAction) {
        _options.primaryAction->setParent(this);
        _options.primaryAction->hide();
    }
    for (QWidget* w : _options.actions) {
        w->setParent(this);
        w->hide();
    }
    auto* layout = kit::column(this, {}, 0);

    auto* body = new QWidget;
    _body = kit::column(body, {}, 0);
    DoneScopeOptions scope;
    scope.toolId = _options.tool ? std::optional<ToolId>(_options.tool->id) : std::nullopt;
    scope.inputs = _options.inputs.value_or(QStringList());
    scope.dismissed = _options.dismissedResult;
    // The scope may call this before _scope is assigned or a frame exists; placeSheet then only
    // remembers the sheet, and the first build places it.
    scope.builder = [this](DoneScope*, DoneSheet* sheet) { placeSheet(sheet); };
    _scope = new DoneScope(body, scope);
    layout->addWidget(_scope);
    if (result) {
        // Under the scope the panel hands it its request, now and on each change.
        result->setParent(_scope);
        result->hide();
    }
    if (_services.jobs) {
        connect(_services.jobs, &JobManager::changed, this, &ToolScaffold::followJobs);
    }
}

// Caps the width only: a wide layout needing 700 by 400 reports 320 by 400, while one needing 280
// keeps 280. Without the cap the wide frame would stop the window from ever getting narrow enough
// to leave it.
QSize ToolScaffold::minimumSizeHint() const
{
    constexpr int narrowest = 320;
    const QSize laidOut = QWidget::minimumSizeHint();
    return {std::min(laidOut.width(), narrowest), laidOut.height()};
}

bool ToolScaffold::bottomBarShown() const
{
    // Asks for the bar's own hidden flag rather than isVisible, so the answer does not depend on
    // whether the window is on screen.
    return _bar && !_bar->isHidden();
}

int ToolScaffold::optionsWidth() const
{
    return _options_ ? _options_->width() : 0;
}

int ToolScaffold::sideInset() const
{
    return isNarrowInsets(width()) ? 16 : 28;
}

void ToolScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const Layout wanted = isWide(size(), Hinge::of(this).has_value()) ? Layout::wide : Layout::narrow;
    // The wide panel has a bottom of its own only for the action: a sheet joins its list.
    const bool inFlow = wanted == Layout::wide || doneInFlow(size()) || hasNarrowPage();
    // Must be worked out before _layout and _inFlow are overwritten below, since it compares them
    // with the new values. Staying wide can still need a build: going from 750 to 770 pixels moves
    // the options panel from 320 to 360.
    const bool relayout = !_built || wanted != _layout || inFlow != _inFlow ||
                          (wanted == Layout::wide && sideInset() != _inset) ||
                          (wanted == Layout::wide && _options_ && _options_->width() != optionsPanelWidth(width()));
    // Both members are stored before the scope is told, because setInFlow can lead to placeSheet
    // and so to a rebuild that reads them.
    _layout = wanted;
    _inFlow = inFlow;
    // A change of the flag may bring a fresh sheet, placed by placeSheet.
    _scope->setInFlow(inFlow);
    if (relayout) {
        rebuild();
    }
}

void ToolScaffold::placeSheet(DoneSheet* sheet)
{
    // A null sheet is valid and brings the primary action back at the rebuild. The old sheet is
    // still held in _placed, so release() can return it although _sheet has already changed.
    _sheet = sheet;
    if (_built) {
        rebuild();
    }
}

bool ToolScaffold::barHasContent() const
{
    // A sheet takes the primary action's place, so with the sheet in the flow the bar counts as
    // empty even if there is an action. In the wide layout _inFlow is true, so there a sheet
    // empties the foot as well.
    return _sheet ? !_inFlow : _options.primaryAction != nullptr;
}

void ToolScaffold::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

// Moves the widgets that outlive the frame back under the scaffold, and the sheet back under the
// scope, before the frame is deleted. One left inside would be destroyed with it, and the plain
// pointers in _options would dangle at the next build. Whatever a builder made itself, such as the
// progress panel and the folder chip, goes with the frame, so its pointers are cleared.
void ToolScaffold::release()
{
    for (QWidget* w : _options.children) {
        w->hide();
        w->setParent(this);
    }
    for (QWidget* w : _options.actions) {
        w->hide();
        w->setParent(this);
    }
    if (_options.primaryAction) {
        _options.primaryAction->hide();
        _options.primaryAction->setParent(this);
    }
    if (_placed) {
        _placed->hide();
        _placed->setParent(_scope);
    }
    _placed = nullptr;
    if (_frame) {
        _body->removeWidget(_frame);
        delete _frame;
    }
    _frame = nullptr;
    _bar = nullptr;
    _options_ = nullptr;
    _progress = nullptr;
}

// The one way to a new frame. Release comes first so that the widgets are free to be placed again;
// the steps after the builder rely on the _bar and _flowScroll it has set.
void ToolScaffold::rebuild()
{
    release();
    _built = true;
    // Kept so that resizeEvent can tell when the side inset has moved between 16 and 28 and the
    // wide frame needs a new build.
    _inset = sideInset();
    _frame = new QWidget;
    _body->addWidget(_frame);
    if (_layout == Layout::wide) {
        buildWide();
    } else if (hasNarrowPage()) {
        buildNarrowPage();
    } else {
        buildNarrow();
    }
    // The constructor and release() hid these explicitly, so putting them in a layout is not
    // enough to make them appear.
    for (QWidget* w : _options.children) {
        w->show();
    }
    for (QWidget* w : _options.actions) {
        w->show();
    }
    // With a sheet up, no builder places the action. It stays a hidden child of the scaffold, and
    // showing it would paint it over the frame.
    if (_options.primaryAction && !_sheet) {
        _options.primaryAction->show();
    }
    if (_sheet) {
        _placed = _sheet;
        _sheet->show();
    }
    followJobs();
    reveal();
}

void ToolScaffold::reveal()
{
    // A new sheet in the flow: scroll the sections to it once laid out.
    const QString key = _sheet && _inFlow && _layout == Layout::narrow ? _sheet->request().key() : QString();
    // Scrolls once for each new result. An empty key leaves the remembered one alone, so going to
    // the wide layout and back with the same result does not move the user's scroll position
    // again.
    if (key.isEmpty() || key == _revealKey) {
        _revealKey = key.isEmpty() ? _revealKey : key;
        return;
    }
    _revealKey = key;
    QPointer<QScrollArea> scroll = _flowScroll;
    // The page holds its result at the top, the column at the end.
    const bool atTop = hasNarrowPage();
    // The delay lets the layout run first, since the scroll bar's maximum is not up to date before
    // that. A rebuild in between may delete the scroll area, hence the guarded pointer; the
    // scaffold as context cancels the call if it is destroyed.
    QTimer::singleShot(0, this, [scroll, atTop] {
        if (scroll) {
            QScrollBar* bar = scroll->verticalScrollBar();
            bar->setValue(atTop ? bar->minimum() : bar->maximum());
        }
    });
}

QWidget* ToolScaffold::header(bool wide, int room)
{
    // A subtitle that is set but empty suppresses the line, even when the tool has one of its own;
    // only an unset subtitle falls back to the tool's.
    const QString subtitle = _options.subtitle ? *_options.subtitle : (_options.tool ? _options.tool->subtitle() : QString());
    auto* row = new QWidget;
    auto* h = kit::row(row, {}, 12);
    constexpr int iconWidth = 48;
    if (wide && _options.onBack) {
        h->addWidget(toolBackButton(this, _options.onBack, iconWidth), 0, Qt::AlignTop);
        room -= iconWidth + h->spacing();
    }
    if (_options.tool) {
        h->addWidget(new ToolIconBadge(toolKitIcon(*_options.tool), _options.tool->category, iconWidth), 0, Qt::AlignTop);
        room -= iconWidth + h->spacing();
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // Made under the scaffold, so that it measures itself in the window's font and language.
    auto* pill = OnDevicePill::create(this, this);
    // In the narrow layouts the app bar already holds the title and the actions, so this header
    // keeps only the badge, the subtitle and the pill, and room decides nothing.
    bool pillUnder = !wide;
    if (wide) {
        // The title takes the header's room first: the pill stands beside it
        // only where both fit on one line, and a long title may wrap.
        for (QWidget* a : _options.actions) {
            room -= a->sizeHint().width() + h->spacing();
        }
        const TextStyle titleStyle = headline(this, 26);
        // With a room of 543 and a spacing of 12, the badge leaves 483 and a pill 120 wide leaves
        // 351. A title of 340 keeps the pill beside it; one of 360 sends it under the subtitle.
        room -= pill->sizeHint().width() + h->spacing();
        pillUnder = kit::textWidth(titleStyle, _options.title) > room;
        auto* title = new KitLabel(_options.title, [](const QWidget* w) { return headline(w, 26); }, 2);
        title->setObjectName(QStringLiteral("toolScaffoldTitle"));
        column->addWidget(title);
    }
    if (!subtitle.isEmpty()) {
        column->addWidget(new KitLabel(subtitle, kit::smallStyle, 2));
    }
    if (pillUnder) {
        column->addWidget(pill, 0, Qt::AlignLeading);
    }
    h->addLayout(column, 1);
    if (wide) {
        for (QWidget* a : _options.actions) {
            h->addWidget(a, 0, Qt::AlignTop);
        }
        if (!pillUnder) {
            h->addWidget(pill, 0, Qt::AlignTop);
        }
    }
    return row;
}

void ToolScaffold::buildNarrow()
{
    auto* v = kit::column(_frame, {}, 0);
    // App bar: the title and the actions.
    auto* appBar = new QWidget;
    auto* ab = kit::row(appBar, {16, 10, 16, 10});
    ab->addWidget(new KitLabel(_options.title, [](const QWidget* w) { return headline(w, 22); }), 1);
    for (QWidget* a : _options.actions) {
        ab->addWidget(a);
    }
    v->addWidget(appBar);

    auto* body = new QWidget;
    auto* list = kit::column(body, {centeredPadding(width(), QMargins(16, 4, 16, 28))}, 12);
    if (_options.tool || _options.subtitle) {
        list->addWidget(header(false, width()));
    }
    list->addWidget(new SaveFolderChip(_services.storage), 0, Qt::AlignLeading);
    for (QWidget* w : _options.children) {
        list->addWidget(w);
    }
    list->addStretch();
    _flowScroll = scrollOf(body, _frame);
    v->addWidget(_flowScroll, 1);
    // Inserting at count minus one keeps the closing stretch last. With a header, a chip, two
    // sections and the stretch there are five items, so the sheet goes in at index 4, right after
    // the last section.
    if (_sheet && _inFlow) {
        // Added once the list is under the window, so the sheet measures
        // itself with the window's theme.
        list->insertWidget(list->count() - 1, _sheet);
    }

    auto* barContent = new QWidget;
    auto* bc = kit::column(barContent, {}, 0);
    _progress = new JobProgressPanel(_services.jobs, _owner);
    bc->addWidget(_progress);
    // The progress panel shares the bar with either the sheet or the action, never both. With the
    // sheet in the flow neither is added, and followJobs() shows the bar only while a job runs.
    if (_sheet && !_inFlow) {
        bc->addWidget(_sheet);
    } else if (_options.primaryAction && !_sheet) {
        bc->addWidget(_options.primaryAction);
    }
    _bar = new BottomActionBar(barContent);
    v->addWidget(_bar);
}

bool ToolScaffold::hasNarrowPage() const
{
    // The index is checked against the sections left after the result panels were taken out. When
    // it is out of range, rebuild() falls back to buildNarrow().
    return _options.narrowPage && _options.previewIndex && *_options.previewIndex >= 0 &&
           *_options.previewIndex < int(_options.children.size());
}

void ToolScaffold::buildNarrowPage()
{
    auto* v = kit::column(_frame, {}, 0);
    auto* appBar = new QWidget;
    auto* ab = kit::row(appBar, {16, 10, 16, 10});
    ab->addWidget(new KitLabel(_options.title, [](const QWidget* w) { return headline(w, 22); }), 1);
    for (QWidget* a : _options.actions) {
        ab->addWidget(a);
    }
    v->addWidget(appBar);

    // The page fills the window and scrolls only when its parts do not fit.
    auto* body = new QWidget;
    auto* column = kit::column(body, {centeredPadding(width(), QMargins(16, 4, 16, 16))}, 12);
    const int preview = *_options.previewIndex;
    for (int i = 0; i < int(_options.children.size()); ++i) {
        QWidget* w = _options.children[i];
        if (i == preview) {
            // The stretch of 1 gives the preview the height the other sections leave over, and
            // FillSlot lets it shrink to its set minimum before the page scrolls.
            column->addWidget(new FillSlot(w), 1);
        } else {
            column->addWidget(w);
        }
    }
    _flowScroll = scrollOf(body, _frame);
    v->addWidget(_flowScroll, 1);
    if (_sheet) {
        // The result leads the column, above the note and the picture.
        column->insertWidget(0, _sheet);
    }

    auto* barContent = new QWidget;
    auto* bc = kit::column(barContent, {}, 0);
    _progress = new JobProgressPanel(_services.jobs, _owner);
    bc->addWidget(_progress);
    // The bar has no place for the sheet here: resizeEvent sets _inFlow whenever there is a narrow
    // page, so the sheet is in the column.
    if (_options.primaryAction && !_sheet) {
        bc->addWidget(_options.primaryAction);
    }
    _bar = new BottomActionBar(barContent);
    v->addWidget(_bar);
}

// First chooses what fills the pane: a valid preview section, else the inputs with the first
// section, else the first section alone. The remaining sections go to the options panel.
void ToolScaffold::buildWide()
{
    auto* row = kit::row(_frame, {}, 0);
    QList<QWidget*> sections = _options.children;
    QList<QWidget*> options;
    QWidget* pane = nullptr;
    const int n = int(sections.size());
    const std::optional<int> preview =
        _options.previewIndex && *_options.previewIndex >= 0 && *_options.previewIndex < n ? _options.previewIndex
                                                                                          : std::nullopt;
    if (preview) {
        for (int i = 0; i < n; ++i) {
            if (i != *preview) {
                options << sections[i];
            }
        }
        pane = new PreviewCanvas(sections[*preview], _options.previewFills, false, _frame);
    } else if (_options.inputs && n >= 1) {
        options = sections.mid(1);
        // With no files yet, the first section fills the canvas with its slot in the large form.
        // With files, it shrinks to a strip above the document preview.
        if (_options.inputs->isEmpty()) {
            if (auto* slot = qobject_cast<FileSlot*>(sections[0])) {
                slot->setLarge(true);
            }
            pane = new PreviewCanvas(sections[0], false, true, _frame);
        } else {
            if (auto* slot = qobject_cast<FileSlot*>(sections[0])) {
                slot->setLarge(false);
            }
            pane = new QWidget(_frame);
            auto* col = kit::column(pane, {}, 12);
            auto* top = scrollOf(sections[0], pane);
            top->setMaximumHeight(280);
            // A section with a height hint of 180 gets a strip between 180 and 280 high; one with
            // a hint of 400 is held at 280 and scrolls inside it. The hint is read after
            // setLarge(false), so it belongs to the small form.
            top->setMinimumHeight(std::min(280, sections[0]->sizeHint().height()));
            col->addWidget(top);
            col->addWidget(new DocumentPreviewPane(_services.pdf, *_options.inputs), 1);
        }
    } else if (n < 2) {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        if (n == 1) {
            col->addWidget(new CenteredColumn(sections[0], 760, false));
        }
        col->addStretch();
        pane = scrollOf(inner, _frame);
    } else {
        options = sections.mid(1);
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->addWidget(new CenteredColumn(sections[0], 760, false));
        col->addStretch();
        pane = scrollOf(inner, _frame);
    }

    // With no options, action or sheet the pane takes the whole width. There is then no foot and
    // no progress panel, and _bar stays null, which followJobs() has to accept.
    const bool panel = !options.isEmpty() || _options.primaryAction || _sheet;
    auto* left = new QWidget;
    auto* lv = new QVBoxLayout(left);
    const int inset = sideInset();
    lv->setContentsMargins(inset, 20, inset, inset);
    lv->setSpacing(16);
    // The header's room: the pane beside the options panel and its rule, inside the insets.
    const int paneWidth = width() - (panel ? optionsPanelWidth(width()) + 1 : 0);
    lv->addWidget(header(true, paneWidth - 2 * inset));
    lv->addWidget(pane, 1);
    row->addWidget(left, 1);

    if (panel) {
        row->addWidget(new Rule(true));
        _options_ = new SurfacePanel(_frame);
        _options_->setFixedWidth(optionsPanelWidth(width()));
        auto* ov = kit::column(_options_, {}, 0);
        auto* list = new QWidget;
        auto* lv2 = new QVBoxLayout(list);
        const int pad = isNarrowInsets(width()) ? 16 : 26;
        lv2->setContentsMargins(pad, pad, pad, pad);
        lv2->setSpacing(16);
        for (QWidget* o : options) {
            lv2->addWidget(o);
        }
        lv2->addWidget(new SaveFolderChip(_services.storage), 0, Qt::AlignLeading);
        lv2->addStretch();
        ov->addWidget(scrollOf(list, _options_), 1);
        if (_sheet) {
            // Added once the list is under the window, as in the narrow flow.
            lv2->insertWidget(0, _sheet);
        }
        auto* foot = new QWidget;
        auto* fv = kit::column(foot, {pad, 16, pad, 16}, 0);
        _progress = new JobProgressPanel(_services.jobs, _owner);
        fv->addWidget(_progress);
        if (_options.primaryAction && !_sheet) {
            fv->addWidget(_options.primaryAction);
        }
        ov->addWidget(new Rule(false));
        ov->addWidget(foot);
        // The foot plays the part of the narrow layout's bottom bar, so followJobs() and
        // bottomBarShown() work the same in both.
        _bar = foot;
        row->addWidget(_options_);
    }
}

// Runs after each build and on each change of the job manager. A running job keeps the bar up even
// when it has no action or sheet; an owner that is gone counts as having no job.
void ToolScaffold::followJobs()
{
    if (!_bar) {
        return;
    }
    const bool active = _services.jobs && _owner && _services.jobs->activeFor(_owner);
    _bar->setVisible(active || barHasContent());
}

// The screen must already have a layout, which is used unchecked and makes the scaffold the
// screen's child. Without a route the owner is null, so the bar follows no jobs, and without a
// navigator there is no back button.
ToolScaffold* ToolScaffold::mountOn(QWidget* screen, ToolScaffoldOptions options, ToolScaffoldServices services)
{
    Route* route = Route::of(screen);
    if (route && route->navigator()) {
        // The callback holds the screen weakly, so running it after the screen is destroyed does
        // nothing.
        QPointer<QWidget> self(screen);
        options.onBack = [self] {
            if (self) {
                popPageIfCurrent(self);
            }
        };
    }
    auto* scaffold = new ToolScaffold(std::move(options), services, route);
    screen->layout()->addWidget(scaffold);
    return scaffold;
}

} // namespace orvel
