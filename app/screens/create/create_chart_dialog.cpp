/*
 * Edits a chart block's table and labels beside a live preview, then hands the edited copy back to
 * an awaiting caller. The dialog works on its own copy of the block in _chart, and both the cell
 * fields and the preview are drawn from it. Typing changes one cell in place and ends in
 * refresh(), while a change to the table as a whole goes through setCells(), which replaces the
 * grid and rebuilds the fields. Applying is possible only while no cell is reported as bad. The
 * coroutine at the end shows the dialog in an overlay and yields the chart if it was accepted, or
 * nothing otherwise.
 */
#include "screens/create/create_chart_dialog.h"

#include "l10n/app_localizations.h"
#include "screens/create/create_kinds.h"
#include "services/create/chart_data.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Built once, on first use, and shared by the cells. A single match is enough to call an edit a
// paste: "3\t5" matches, "3 5" does not.
const QRegularExpression& chartPasteBreaks()
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\t]"));
    return breaks;
}

// A cell: an edit that brings line breaks or tabs (a paste of several
// cells, by keyboard, menu or drop) goes to the table instead, and the field
// keeps its text; any other edit is typing.
class ChartCellField : public QLineEdit {
public:
    ChartCellField(const QString& text, std::function<void(QString)> onEdit, std::function<void(QString)> onPaste)
        : QLineEdit(text), _kept(text)
    {
        // textEdited fires for the user's edits and not for setText(), so putting the old text
        // back below does not run this handler again.
        connect(this, &QLineEdit::textEdited, this,
                [this, onEdit = std::move(onEdit), onPaste = std::move(onPaste)](const QString& edited) {
                    if (edited.contains(chartPasteBreaks())) {
                        // The field goes back to the last accepted text first, so it still agrees
                        // with the chart's cell until the paste has been worked into the table.
                        setText(_kept);
                        onPaste(edited);
                        return;
                    }
                    _kept = edited;
                    onEdit(edited);
                });
    }

private:
    // Last text accepted as typing; a rejected paste leaves it unchanged.
    QString _kept;
};

// Paints the dialog's current chart on white at the widget's own size. It holds no chart data, so
// after a change to the chart an update() is all it needs.
class ChartPreview : public QWidget {
public:
    ChartPreview(const CreateChartDialog* dialog) : _dialog(dialog) { setObjectName(QStringLiteral("chart-preview")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintChart(&painter, QSizeF(size()), _dialog->chart());
        painter.setPen(QPen(OrvelThemeContext::colors(this).stroke, 1));
        // Half a pixel inward puts the one-pixel pen on pixel centres: at a width of 200 the
        // vertical edges run at 0.5 and 199.5, so the frame stays sharp and is not cut off at the
        // widget's border.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    // Not owned. The preview sits in this dialog's layout and is destroyed with it.
    const CreateChartDialog* _dialog;
};

} // namespace

CreateChartDialog::CreateChartDialog(ChartBlock chart, QWidget* parent) : QDialog(parent), _chart(std::move(chart))
{
    setObjectName(QStringLiteral("orvelDialog"));
    const AppLocalizations& l10n = l10nOf(parent);
    auto* layout = kit::column(this, {24, 24, 24, 24}, 12);
    layout->addWidget(createDialogTitle(l10n.createChartDialogTitle()));

    auto* panes = new QWidget;
    panes->setFixedSize(920, 520);
    auto* h = kit::row(panes, {}, 16);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* hint = new PlainLabel(l10n.createChartHint());
    hint->setWordWrap(true);
    left->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto button = [&](const char* key, const QString& label, bool outlined, void (CreateChartDialog::*action)()) {
        auto* b = new QPushButton(kit::asWritten(label));
        b->setObjectName(QString::fromLatin1(key));
        if (!outlined) {
            b->setProperty("orvelButton", QStringLiteral("text"));
        }
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
    };
    button("chart-paste", l10n.createChartPaste(), true, &CreateChartDialog::pasteClipboard);
    button("chart-add-row", l10n.createChartAddRow(), true, &CreateChartDialog::addRow);
    button("chart-add-series", l10n.createChartAddSeries(), true, &CreateChartDialog::addSeries);
    button("chart-remove-row", l10n.createChartRemoveRow(), false, &CreateChartDialog::removeRow);
    button("chart-remove-series", l10n.createChartRemoveSeries(), false, &CreateChartDialog::removeSeries);
    buttons->addStretch();
    left->addLayout(buttons);
    _gridBox = new QWidget;
    _grid = new QGridLayout(_gridBox);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(4);
    // Without an alignment the grid would fill the resizable scroll widget and spread a small
    // table's rows apart.
    _grid->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    auto* scroll = new QScrollArea;
    scroll->setWidget(_gridBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    left->addWidget(scroll, 1);
    _fix = new PlainLabel(l10n.createChartFix());
    _fix->setObjectName(QStringLiteral("chart-fix"));
    _fix->setStyleSheet(QStringLiteral("color: %1;").arg(OrvelThemeContext::colors(parent).danger.name()));
    left->addWidget(_fix);
    _pieNote = new PlainLabel(l10n.createChartPieNote());
    _pieNote->setWordWrap(true);
    left->addWidget(_pieNote);
    h->addLayout(left, 5);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    // Takes a pointer to the ChartBlock member to write, so one handler serves the title and both
    // axis labels. These edits leave the table alone and need only a refresh().
    const auto textField = [&](const char* key, const QString& label, const QString& value,
                               QString ChartBlock::*field) {
        right->addWidget(new PlainLabel(label));
        auto* edit = new QLineEdit(value);
        edit->setObjectName(QString::fromLatin1(key));
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            _chart.*field = text;
            refresh();
        });
        right->addWidget(edit);
    };
    textField("chart-title", l10n.createChartTitle(), _chart.title, &ChartBlock::title);
    textField("chart-x-label", l10n.createChartXLabel(), _chart.xLabel, &ChartBlock::xLabel);
    textField("chart-y-label", l10n.createChartYLabel(), _chart.yLabel, &ChartBlock::yLabel);
    right->addSpacing(12);
    _preview = new ChartPreview(this);
    right->addWidget(_preview, 1);
    h->addLayout(right, 4);
    layout->addWidget(panes);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(kit::asWritten(l10n.uiCancel()));
    cancel->setObjectName(QStringLiteral("chart-cancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    _apply = new QPushButton(kit::asWritten(l10n.createChartApply()));
    _apply->setObjectName(QStringLiteral("chart-apply"));
    _apply->setProperty("orvelButton", QStringLiteral("filled"));
    connect(_apply, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(_apply);
    layout->addLayout(actions);
    // Has to stay last: it ends in refresh(), which uses the fix line, the pie note, the preview
    // and the apply button created above.
    rebuildGrid();
}

// Throws away the cell fields and makes new ones from _chart.cells. The old fields are deleted at
// once, so this must not run directly inside a cell's own signal; that is why a cell's paste is
// queued. The queued call is bound to the dialog and is dropped if the dialog goes first.
void CreateChartDialog::rebuildGrid()
{
    while (QLayoutItem* item = _grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int rows = int(_chart.cells.size());
    // The first row sets the width of the whole table. A shorter row shows empty fields for its
    // absent cells, since value(c) returns an empty string past the end.
    const int columns = rows > 0 ? int(_chart.cells.first().size()) : 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            auto* cell = new ChartCellField(
                _chart.cells[r].value(c), [this, r, c](QString text) { setCell(r, c, text); },
                [this, r, c](QString text) {
                    // Let the edit finish before its field goes.
                    QMetaObject::invokeMethod(this, [this, text, r, c] { paste(text, r, c); }, Qt::QueuedConnection);
                });
            // The name carries the generation, the table size and the position: in generation 4, a
            // table of 3 rows and 2 columns names the first cell of its second row
            // "chart-cell-4-3x2-1-0". A rebuilt cell therefore never shares a name with the one it
            // replaced.
            cell->setObjectName(QStringLiteral("chart-cell-%1-%2x%3-%4-%5").arg(_generation).arg(rows).arg(columns).arg(r).arg(c));
            cell->setFixedWidth(96);
            // The top-left corner, where the heading row and heading column meet, can't be edited.
            cell->setEnabled(r != 0 || c != 0);
            const bool heading = r == 0 || c == 0;
            QFont font = cell->font();
            font.setBold(heading);
            cell->setFont(font);
            cell->setAlignment(heading ? Qt::AlignLeft : Qt::AlignRight);
            _grid->addWidget(cell, r, c);
        }
    }
    refresh();
}

// Checks the chart again and brings the cell marks, the notes, the apply button and the preview in
// line with it. Fields are restyled and not replaced, so focus and cursor survive while the user
// types.
void CreateChartDialog::refresh()
{
    const ChartData data = ChartData::of(_chart);
    const QColor danger = OrvelThemeContext::colors(parentWidget()).danger;
    for (int i = 0; i < _grid->count(); ++i) {
        auto* cell = qobject_cast<QLineEdit*>(_grid->itemAt(i)->widget());
        int r = 0;
        int c = 0;
        int rs = 0;
        int cs = 0;
        // An item's index says nothing certain about its place, so row and column are asked of the
        // layout before looking them up in badCells.
        _grid->getItemPosition(i, &r, &c, &rs, &cs);
        const bool bad = data.badCells.contains({r, c});
        kit::setToolTipText(cell, bad ? l10nOf(parentWidget()).createChartNotNumber() : QString());
        QColor fill = danger;
        fill.setAlphaF(0.25);
        // HexArgb keeps the quarter opacity in the style sheet, as a colour starting with #40; the
        // plain name() used for the border has no alpha. A good cell gets an empty sheet, which
        // clears an earlier mark.
        cell->setStyleSheet(bad ? QStringLiteral("QLineEdit { background: %1; border: 2px solid %2; border-radius: 4px; }")
                                      .arg(fill.name(QColor::HexArgb), danger.name())
                                : QString());
    }
    _fix->setVisible(!data.badCells.isEmpty());
    _pieNote->setVisible(_chart.kind == CreateChartKind::pie);
    _apply->setEnabled(data.badCells.isEmpty());
    _preview->update();
}

// Stores a typed cell, cut to the maximum length. Positions outside the table are ignored,
// including columns a short row doesn't have.
void CreateChartDialog::setCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= _chart.cells.size() || column < 0 || column >= _chart.cells[row].size()) {
        return;
    }
    _chart.cells[row][column] = text.left(ChartBlock::maxCellLength);
    refresh();
}

// The way in for changes that replace the table. The generation goes up before the rebuild because
// the new fields take their names from it.
void CreateChartDialog::setCells(const CreateGrid& cells)
{
    _chart.cells = cells;
    ++_generation;
    rebuildGrid();
}

// Writes the parsed cells into the table from the given cell on. Text that parses to nothing
// leaves the table as it is. Note that pasteIntoGrid takes the column before the row, the reverse
// of this method.
void CreateChartDialog::paste(const QString& text, int row, int column)
{
    const CreateGrid parsed = parseChartPaste(text);
    if (!parsed.isEmpty()) {
        setCells(pasteIntoGrid(_chart.cells, parsed, column, row));
    }
}

void CreateChartDialog::pasteClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        paste(text);
    }
}

void CreateChartDialog::addRow()
{
    // The limit counts the heading row too. The empty check protects first() below, which needs at
    // least one row.
    if (_chart.cells.size() >= ChartBlock::maxRows || _chart.cells.isEmpty()) {
        return;
    }
    CreateGrid cells = _chart.cells;
    QStringList row;
    for (qsizetype i = 0; i < cells.first().size(); ++i) {
        row.append(QString());
    }
    cells.append(row);
    setCells(cells);
}

void CreateChartDialog::removeRow()
{
    // Two rows are the least: the headings and one row of data. The last row is the one removed.
    if (_chart.cells.size() <= 2) {
        return;
    }
    CreateGrid cells = _chart.cells;
    cells.removeLast();
    setCells(cells);
}

void CreateChartDialog::addSeries()
{
    // One of the allowed columns is kept for the row headings, so a limit of 6 would stop at 5
    // series.
    if (_chart.seriesCount() >= ChartBlock::maxColumns - 1) {
        return;
    }
    CreateGrid cells = _chart.cells;
    for (QStringList& row : cells) {
        row.append(QString());
    }
    setCells(cells);
}

void CreateChartDialog::removeSeries()
{
    // The last remaining series stays, so removeLast() never takes the heading column.
    if (_chart.seriesCount() <= 1) {
        return;
    }
    CreateGrid cells = _chart.cells;
    for (QStringList& row : cells) {
        row.removeLast();
    }
    setCells(cells);
}

// Yields the edited chart, or nothing when the dialog is cancelled or the context is already gone.
// The arguments are taken by value so that they live in the coroutine across the wait.
QCoro::Task<std::optional<ChartBlock>> showCreateChartDialog(QPointer<QWidget> context, ChartBlock chart)
{
    if (!context) {
        co_return std::nullopt;
    }
    auto* dialog = new CreateChartDialog(std::move(chart), context);
    dialog->setMaximumWidth(QWIDGETSIZE_MAX);
    // Shared by the handler and the coroutine, so the result can be read after the wait without
    // touching the dialog, which may no longer exist. It stays empty unless accepted fires.
    auto applied = std::make_shared<std::optional<ChartBlock>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [applied, dialog] { *applied = dialog->chart(); });
    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    auto closing = overlay->waitClosed();
    co_await std::move(closing);
    const std::optional<ChartBlock> edited = *applied;
    co_return edited;
}

} // namespace orvel
