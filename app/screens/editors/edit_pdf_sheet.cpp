/*
 * Converts a document to PDF as a background job and then offers tools to open on the copy.
 * showEditAsPdfSheet pushes the sheet on a route and waits for its answer; the first show event
 * starts the conversion, and run() follows the job and switches the sheet between its states. A
 * tile or button closes the sheet with a small map, which the waiting function reads to open a
 * tool on the PDF or the open-in sheet on the original file. Closing the sheet in any other way
 * yields no choice, and nothing further opens.
 */
#include "screens/editors/edit_pdf_sheet.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/editors/open_in_sheet.h"
#include "services/editors/edit_runners.h"
#include "services/jobs/job_context.h"
#include "services/jobs/job_manager.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/plain_label.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace orvel {

namespace {

constexpr int tileGap = 12;
constexpr double tileAspect = 1.05;

// The default covers tools outside EditPdfSheet::tools(), so a tool added to that list still gets
// an icon, only a generic one.
KitIcon tileIcon(ToolId tool)
{
    switch (tool) {
    case ToolId::signPdf:
        return KitIcon::draw;
    case ToolId::fillForm:
        return KitIcon::editDocument;
    case ToolId::annotatePdf:
        return KitIcon::gesture;
    case ToolId::redactPdf:
        return KitIcon::hideSource;
    case ToolId::imageWatermark:
        return KitIcon::image;
    default:
        return KitIcon::tool;
    }
}

// The named cases use wording made for this sheet; a tool without its own case falls back to its
// ordinary title.
QString tileLabel(const AppLocalizations& l10n, ToolId tool)
{
    switch (tool) {
    case ToolId::signPdf:
        return l10n.editPdfSign();
    case ToolId::fillForm:
        return l10n.editPdfFillForm();
    case ToolId::annotatePdf:
        return l10n.editPdfHighlight();
    case ToolId::redactPdf:
        return l10n.editPdfRedact();
    case ToolId::imageWatermark:
        return l10n.editPdfAddImage();
    default:
        return AppTool::byId(tool).title(l10n);
    }
}

// A tool of the grid: its icon in a 46 by 46 rounded box above its label
// (bold, centred, two lines at most).
class ToolTile : public QAbstractButton {
public:
    ToolTile(ToolId tool, const QString& label) : _tool(tool)
    {
        // EditPdfSheet::tile() finds the tile by this name, so the prefix has to stay the same in
        // both places.
        setObjectName(QStringLiteral("tile-") + toString(tool));
        setLabel(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the pointer comes and goes.
        setAttribute(Qt::WA_Hover);
    }
    ToolId tool() const { return _tool; }
    void setLabel(const QString& label)
    {
        setText(label);
        setAccessibleName(label);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        // Drawn one pixel inside the widget so that the border and its smoothed edge are not
        // clipped.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        kit::paintBox(p, box, kit::radius(this, 18), underMouse() ? c.surfaceMuted : c.surface,
                      hasFocus() ? c.accent : c.stroke, kit::borderWidth(this, 1.5));
        const TextStyle style = kit::bodyStyle(this).withColor(c.ink);
        TextStyle bold = style;
        bold.weight = 700;
        // Measured for two lines without looking at the label's text, so icons line up across a
        // row whether labels take one line or two.
        const double labelHeight = kit::textHeight(bold, 2);
        // Centres icon, gap of 10 and label as one block, but keeps at least 8 above it. With a
        // height of 119 and a label height of 40 the top is 11.5; with a height of 100 it would be
        // 2, so 8 is used.
        const double top = std::max(8.0, (height() - 46 - 10 - labelHeight) / 2);
        const QRectF well((width() - 46) / 2.0, top, 46, 46);
        QColor tint = c.accent;
        tint.setAlphaF(0.14);
        kit::paintBox(p, well, kit::radius(this, 14), tint, Qt::transparent, 0);
        paintKitIcon(p, tileIcon(_tool), well.adjusted(11, 11, -11, -11), c.accent,
                     layoutDirection() == Qt::RightToLeft);
        kit::drawText(p, QRectF(8, well.bottom() + 10, width() - 16, labelHeight), text(), bold,
                      Qt::AlignHCenter | Qt::AlignTop, 2);
    }

private:
    ToolId _tool;
};

// The tiles in rows: three a row when the window is at least 360 wide, else
// two; each tile 1.05 times as wide as high, 12 apart.
class TileGrid : public QWidget {
public:
    void add(ToolTile* tile)
    {
        tile->setParent(this);
        _tiles << tile;
        updateGeometry();
    }
    const QList<ToolTile*>& tiles() const { return _tiles; }
    // Goes by the window's width, not the grid's, so the column count is the same whatever width
    // heightForWidth() is asked about.
    int columns() const { return window() && window()->width() < 360 ? 2 : 3; }

    bool hasHeightForWidth() const override { return true; }
    // Rounds the row count up, so a part-filled row gets full height. Five tiles in three columns
    // make (5 + 2) / 3 = 2 rows; at width 400 a tile is 119 high, giving 2 * 119 + 12 = 250. An
    // empty grid takes no height, as the gap term would otherwise go negative.
    int heightForWidth(int width) const override
    {
        const int rows = (int(_tiles.size()) + columns() - 1) / columns();
        return rows == 0 ? 0 : rows * tileHeight(width) + (rows - 1) * tileGap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    // The floor of 200 keeps the height sensible before the grid has been given a real width.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 200))}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int cols = columns();
        const int w = tileWidth(width());
        const int h = tileHeight(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < _tiles.size(); ++i) {
            const int col = i % cols;
            const int x = col * (w + tileGap);
            // Right to left mirrors the columns and leaves the rows alone: at width 400 with tiles
            // 125 wide, the first column starts at 275 instead of 0.
            _tiles[i]->setGeometry(rtl ? width() - x - w : x, (i / cols) * (h + tileGap), w, h);
        }
    }

private:
    // Takes the gaps out before dividing: 400 in three columns is (400 - 24) / 3 = 125. The
    // minimum of 40 keeps tiles from reaching zero or negative width in a very narrow grid.
    int tileWidth(int width) const { return std::max(40, (width - (columns() - 1) * tileGap) / columns()); }
    int tileHeight(int width) const { return int(std::floor(tileWidth(width) / tileAspect)); }
    QList<ToolTile*> _tiles;
};

// The rounded card the state is shown in.
class StatusCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& c = kit::colorsFor(this);
        kit::paintBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), kit::radius(this, 18), c.surfaceMuted, c.stroke,
                      kit::borderWidth(this, 1.5));
    }
};

// The label renders markup, so the name is escaped before the bold tags go round it; otherwise a
// file name holding a less-than sign could alter the text shown.
QString readyText(const AppLocalizations& l10n, const QString& pdf)
{
    const QString name = QFileInfo(pdf).fileName();
    return l10n.editPdfReady(QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>"));
}

} // namespace

// The list's order is the order of the tiles. It is built once and lives as long as the program,
// so the returned reference stays valid.
const QList<ToolId>& EditPdfSheet::tools()
{
    static const QList<ToolId> all{ToolId::signPdf, ToolId::fillForm, ToolId::annotatePdf, ToolId::redactPdf,
                                   ToolId::imageWatermark};
    return all;
}

// Builds the failed, converting and ready panels together; show() later only changes which are
// visible. No conversion starts here, that waits for showEvent().
EditPdfSheet::EditPdfSheet(QString file, bool canEdit, QWidget* parent) : ScrollingSheet(parent), _file(std::move(file))
{
    setObjectName(QStringLiteral("EditAsPdfSheet"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const QString name = QFileInfo(_file).fileName();
    QVBoxLayout* column = this->column();
    auto* title = new KitLabel(l10n.editBarEditAsPdf(), [](const QWidget* w) { return kit::titleStyle(w, true); });
    column->addWidget(title);
    auto* body = new KitLabel(
        canEdit ? l10n.editPdfBodyCopy(name) : l10n.editPdfBodyNoEdit(name),
        [](const QWidget* w) { return kit::bodyStyle(w); }, 12);
    body->setObjectName(QStringLiteral("edit-pdf-body"));
    column->addWidget(body);

    auto* card = new StatusCard;
    card->setObjectName(QStringLiteral("edit-pdf-card"));
    auto* states = kit::column(card, {16, 14, 16, 14}, 0);

    _failed = new QWidget;
    _failed->setObjectName(QStringLiteral("edit-pdf-failed"));
    auto* failedRow = kit::row(_failed, {}, 12);
    failedRow->addWidget(new SheetGlyph(KitIcon::error, 24, [](const OrvelColors& c) { return c.danger; }));
    auto* failedText = new KitLabel(
        l10n.editPdfFailed(), [](const QWidget* w) { return kit::bodyStyle(w); }, 3);
    failedRow->addWidget(failedText, 1);
    auto* retry = sheetIconButton(KitIcon::refresh, l10n.smRetry(), "text", QStringLiteral("edit-pdf-retry"));
    connect(retry, &QPushButton::clicked, this, [this] { convert(); });
    failedRow->addWidget(retry);
    states->addWidget(_failed);

    _converting = new QWidget;
    _converting->setObjectName(QStringLiteral("edit-pdf-converting"));
    auto* convertingColumn = kit::column(_converting, {}, 10);
    auto* convertingText = new KitLabel(
        l10n.editPdfConverting(), [](const QWidget* w) { return kit::bodyStyle(w); }, 3);
    convertingColumn->addWidget(convertingText);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("edit-pdf-progress"));
    // An empty range makes the bar a busy indicator, since no progress figure reaches the sheet.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    progress->setAccessibleName(l10n.editPdfConverting());
    convertingColumn->addWidget(progress);
    auto* cancel = sheetButton(l10n.uiCancel(), "text", QStringLiteral("edit-pdf-cancel"));
    // Stops the job, then closes with an empty answer, which showEditAsPdfSheet takes as no
    // choice.
    connect(cancel, &QPushButton::clicked, this, [this] {
        this->cancel();
        closeIfCurrent(QVariant());
    });
    convertingColumn->addWidget(cancel, 0, Qt::AlignTrailing);
    states->addWidget(_converting);

    _ready = new QWidget;
    _ready->setObjectName(QStringLiteral("edit-pdf-ready"));
    auto* readyRow = kit::row(_ready, {}, 12);
    readyRow->addWidget(new SheetGlyph(KitIcon::checkCircle, 24, [](const OrvelColors& c) { return c.success; }), 0,
                        Qt::AlignTop);
    auto* readyColumn = kit::column(nullptr, {}, 4);
    // The file's name in bold, escaped (readyText).
    _readyText = kit::markupLabel();
    _readyText->setObjectName(QStringLiteral("edit-pdf-status"));
    _readyText->setWordWrap(true);
    readyColumn->addWidget(_readyText);
    // Starts empty; run() fills it, and hides it when the result has no page count.
    _factsLabel = new KitLabel(
        QString(), [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).inkSoft); }, 2);
    _factsLabel->setObjectName(QStringLiteral("edit-pdf-facts"));
    readyColumn->addWidget(_factsLabel);
    readyRow->addLayout(readyColumn, 1);
    states->addWidget(_ready);
    column->addWidget(card);

    _whatNext = new KitLabel(l10n.editPdfWhatNext(), [](const QWidget* w) {
        TextStyle style = kit::bodyStyle(w);
        style.weight = 700;
        return style;
    });
    _whatNext->setObjectName(QStringLiteral("edit-pdf-what-next"));
    column->addWidget(_whatNext);
    auto* grid = new TileGrid;
    grid->setObjectName(QStringLiteral("edit-pdf-tiles"));
    for (ToolId tool : tools()) {
        // A tool that is not available gets no tile at all, so tile() returns null for it.
        if (!isToolAvailable(tool)) {
            continue;
        }
        auto* tile = new ToolTile(tool, tileLabel(l10n, tool));
        connect(tile, &QAbstractButton::clicked, this, [this, tool] {
            // The answer carries _pdf, which holds a path only once a conversion has succeeded.
            // The tool travels as an int and is cast back in showEditAsPdfSheet.
            if (_state == State::ready) {
                closeIfCurrent(QVariantMap{{QStringLiteral("tool"), int(tool)}, {QStringLiteral("pdf"), _pdf}});
            }
        });
        grid->add(tile);
    }
    _tiles = grid;
    column->addWidget(grid);

    auto* other =
        sheetIconButton(KitIcon::openInNew, l10n.editPdfOtherApp(), nullptr, QStringLiteral("edit-pdf-other"));
    // Sits outside the state panels, so it works in every state. It passes no path, because the
    // other program is given the original file and not the PDF.
    connect(other, &QPushButton::clicked, this, [this] {
        closeIfCurrent(QVariantMap{{QStringLiteral("otherApp"), true}});
    });
    column->addWidget(other);
    column->addStretch(1);

    // Sets again the texts the constructor chose, with the same canEdit choice for the body. A new
    // label in the sheet needs a line here too, or it keeps the old language.
    whenLanguageChanges(this, [this, title, body, canEdit, failedText, retry, convertingText, cancel, other, grid] {
        const auto now = catalogueOf(this);
        const QString name = QFileInfo(_file).fileName();
        title->setText(now->editBarEditAsPdf());
        body->setText(canEdit ? now->editPdfBodyCopy(name) : now->editPdfBodyNoEdit(name));
        failedText->setText(now->editPdfFailed());
        retry->setText(kit::asWritten(now->smRetry()));
        convertingText->setText(now->editPdfConverting());
        cancel->setText(kit::asWritten(now->uiCancel()));
        other->setText(kit::asWritten(now->editPdfOtherApp()));
        _whatNext->setText(now->editPdfWhatNext());
        for (ToolTile* tile : grid->tiles()) {
            tile->setLabel(tileLabel(*now, tile->tool()));
        }
        // Empty until a conversion succeeds, and cleared again by a retry, so there may be no name
        // to put in the text yet.
        if (!_pdf.isEmpty()) {
            _readyText->setText(readyText(*now, _pdf));
        }
    });
    // Comes last because show() touches the three panels, the heading and the grid, all of which
    // must exist by now.
    show(State::idle);
}

// Covers a sheet deleted without its route reporting a close; the job would otherwise run on for
// nobody.
EditPdfSheet::~EditPdfSheet()
{
    cancel();
}

QAbstractButton* EditPdfSheet::tile(ToolId tool) const
{
    // The result is null when the tool has no tile.
    return findChild<QAbstractButton*>(QStringLiteral("tile-") + toString(tool));
}

void EditPdfSheet::showEvent(QShowEvent* event)
{
    ScrollingSheet::showEvent(event);
    // A widget can be shown many times, for instance after its window was minimised. The flag
    // keeps later shows from converting again; after a failure only the retry button does that.
    if (!_started) {
        _started = true;
        convert();
    }
}

// Used by the first show and by retry. The guard allows one conversion at a time, and it holds as
// soon as this returns, because run() sets the converting state before its first wait.
void EditPdfSheet::convert()
{
    if (_state == State::converting) {
        return;
    }
    unawaited(run(QPointer<EditPdfSheet>(this), _file), QStringLiteral("EditPdfSheet.convert"));
}

// May be called repeatedly: the cancel button, the route's close and the destructor can all reach
// it for one job. The id is emptied as it is handed over, so later calls do nothing. The state is
// left as it is until run() resumes with the outcome.
void EditPdfSheet::cancel()
{
    if (_state != State::converting || !_jobs || !_jobId) {
        return;
    }
    _jobs->cancel(*std::exchange(_jobId, std::nullopt));
}

void EditPdfSheet::show(State state)
{
    _state = state;
    _failed->setVisible(state == State::failed);
    // Idle shares the converting panel, so the card is not blank in the moment before the job
    // starts.
    _converting->setVisible(state == State::converting || state == State::idle);
    _ready->setVisible(state == State::ready);
    _whatNext->setVisible(state == State::ready);
    _tiles->setVisible(state == State::ready);
    updateGeometry();
}

// Takes a guarded pointer and its own copy of the path, because the sheet can be deleted while the
// coroutine waits. Failures are kept in a variable and handled after the try block, so success and
// failure pass the same check that the sheet still exists.
QCoro::Task<void> EditPdfSheet::run(QPointer<EditPdfSheet> self, QString file)
{
    AppServices* services = &AppScope::of(self);
    const auto catalogue = catalogueOf(self);
    // Drops what an earlier attempt left, so a retry cannot show an old error or offer an old PDF.
    self->_error = nullptr;
    self->_pdf.clear();
    self->_facts.reset();
    self->_jobs = services->jobs();
    self->show(State::converting);
    std::exception_ptr failure;
    ExportEditResult made;
    try {
        const QFileInfo original(file);
        SubmitOptions options;
        options.subtitle = original.fileName();
        // The sheet's route owns the job (the job list names the route); a
        // sheet on no route owns it itself.
        QObject* owner = Route::of(self);
        if (!owner) {
            owner = self.data();
        }
        options.owner = owner;
        options.inputCount = 1;
        // A file that is no longer there counts as 0 bytes here; the conversion itself deals with
        // its absence.
        options.inputBytes = original.exists() ? original.size() : 0;
        ExportEditRequest request;
        request.file = file;
        // Fetched beforehand so that the job captures the services and the request, and never the
        // sheet, which may be gone while it runs.
        PdfService* pdf = services->pdf();
        TextPdfService* textPdf = services->textPdf();
        auto converting = services->jobs()->submit<ExportEditResult>(
            catalogue->pdfQuickConvertToPdf(),
            [pdf, textPdf, request](JobContext job) { return runExportEdit(pdf, textPdf, request, std::move(job)); },
            options);
        // The id is looked up through the owner, and before the wait, because cancel() needs it
        // while the job is still running.
        if (const auto job = services->jobs()->activeFor(owner)) {
            self->_jobId = job->id;
        }
        made = co_await converting;
    } catch (...) {
        failure = std::current_exception();
    }
    // Everything below touches the sheet, so this test has to come first after the wait.
    if (!self) {
        co_return;
    }
    self->_jobId.reset();
    if (failure) {
        // A cancelled job is not an error: the sheet closes with an empty answer instead of
        // offering a retry. If it is already closing, closeIfCurrent is there to leave other
        // routes alone.
        if (isCancellation(failure)) {
            self->show(State::idle);
            self->closeIfCurrent(QVariant());
            co_return;
        }
        self->_error = failure;
        self->show(State::failed);
        co_return;
    }
    std::optional<QString> facts;
    // Without a page count the whole facts line is left out, the size included.
    if (made.pageCount) {
        facts = catalogue->editPdfFacts(*made.pageCount, formatBytes(made.bytes));
    }
    // Set before the ready state is shown, since from then on a click on a tile hands this path
    // over.
    self->_pdf = made.pdf;
    self->_facts = facts;
    self->_readyText->setText(readyText(*catalogueOf(self), made.pdf));
    self->_factsLabel->setText(facts.value_or(QString()));
    self->_factsLabel->setVisible(facts.has_value());
    self->show(State::ready);
}

// Finishes only when the sheet has closed and whatever was chosen in it has been opened and
// awaited. Without a navigator nothing is shown.
QCoro::Task<void> showEditAsPdfSheet(QPointer<QWidget> context, QString file, bool canEdit)
{
    QPointer<Navigator> navigator = Navigator::of(context);
    if (!navigator) {
        co_return;
    }
    auto* sheet = new EditPdfSheet(file, canEdit);
    auto* route = new Route(QStringLiteral("/edit/pdf"), sheet, RouteKind::sheet);
    // Closing the sheet (the scrim, a key, a pop from elsewhere) ends its conversion.
    QObject::connect(route, &Route::closed, sheet, [sheet] { sheet->cancel(); });
    auto waiting = navigator->pushAndWait(route);
    const QVariant answer = co_await waiting;
    // A sheet closed without a choice gives an empty map, so neither branch below is taken.
    const QVariantMap chosen = answer.toMap();
    // The screen that asked may have been destroyed while the sheet was open, leaving nothing to
    // open the next one from.
    if (!context) {
        co_return;
    }
    if (chosen.value(QStringLiteral("otherApp")).toBool()) {
        auto opening = showOpenInSheet(context, file);
        co_await opening;
    } else if (chosen.contains(QStringLiteral("tool"))) {
        auto opening = openTool(context, ToolId(chosen.value(QStringLiteral("tool")).toInt()),
                                chosen.value(QStringLiteral("pdf")).toString());
        co_await opening;
    }
}

} // namespace orvel
