/*
 * Shows a parsed workbook one sheet at a time and copies the text of a selected cell to the
 * clipboard. The view holds its sheets as shared constant data and rebuilds the whole column of
 * notices, grid, cell bar and tabs when the sheet or its values change, while a selection replaces
 * only the cell bar and a zoom step updates the existing grid. For an XLSX file with pending
 * formulas, a recalculation starts on a later event loop turn and its result replaces the sheets.
 * Widget callbacks go through guarded pointers, since the view or the clicked widget may be gone
 * by then.
 */
#include "screens/viewers/spreadsheet_viewer_screen.h"

#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/documents/sheet_tabs.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_notice.h"
#include "screens/viewers/viewer_texts.h"
#include "screens/viewers/viewer_title_bar.h"
#include "services/office/text_document.h"
#include "services/office/workbook_recalculation.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

QLabel* sheetCentredText(const QString& text, const QString& name)
{
    auto* label = new PlainLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The path is copied into each base argument instead of moved, because their evaluation order is
// unspecified and a move in one could leave another with an empty path.
SpreadsheetViewerScreen::SpreadsheetViewerScreen(QString file, WorkbookLoader loader, QWidget* parent)
    : ParsedDocumentScreen(file, documentTypeOf(file), eraseLoader<SpreadsheetDocument>(std::move(loader)),
                           viewOf<SpreadsheetView, SpreadsheetDocument>(file), false, parent)
{
    setObjectName(QStringLiteral("SpreadsheetViewerScreen"));
}

// The base is initialised before the members, so it gets its copy of the path before the move into
// _file empties the parameter.
SpreadsheetView::SpreadsheetView(QString file, SpreadsheetDocument document, QWidget* parent)
    : ViewerFrame(file, Search::none, parent), _file(std::move(file))
{
    setObjectName(QStringLiteral("SpreadsheetView"));
    for (SheetData& sheet : document.sheets) {
        // Each sheet is moved into shared constant data, so the grid can hold the same sheet as
        // the view without copying its cells.
        _sheets << std::make_shared<const SheetData>(std::move(sheet));
    }
    const auto l10n = catalogueOf(this);
    _zoomOut = new RoundIconButton(KitIcon::zoomOut, l10n->viewerZoomOut(), [this] { zoom(-1); }, false, 36);
    _zoomOut->setObjectName(QStringLiteral("SheetZoomOut"));
    _zoomIn = new RoundIconButton(KitIcon::zoomIn, l10n->viewerZoomIn(), [this] { zoom(+1); }, false, 36);
    _zoomIn->setObjectName(QStringLiteral("SheetZoomIn"));
    keepTooltip(_zoomOut, [](const AppLocalizations& l) { return l.viewerZoomOut(); });
    keepTooltip(_zoomIn, [](const AppLocalizations& l) { return l.viewerZoomIn(); });
    titleBar()->setActions(viewerActions(this, _file, documentTypeOf(_file), {_zoomOut, _zoomIn}));
    auto* content = new QWidget;
    _body = kit::column(content, {}, 0);
    setBody(content);
    // Both calls rely on what was set up above: the first uses the two zoom buttons, the second
    // fills _body.
    updateZoomButtons();
    rebuildBody();
    if (documentTypeOf(_file) == DocumentType::xlsx) {
        QList<SheetData> shown;
        for (const auto& sheet : std::as_const(_sheets)) {
            shown << *sheet;
        }
        if (hasPendingFormulas(shown)) {
            // Set here and not when the timer fires, so recalculating() is already true once the
            // constructor returns. The timer has the view as its context and is dropped if the
            // view is destroyed first.
            _recalculating = true;
            // Once the view sits in its window, where the services are.
            QTimer::singleShot(0, this, [this] { startRecalculation(); });
        }
    }
}

void SpreadsheetView::startRecalculation()
{
    // Without a scope there are no services to compute with. Reporting an empty result takes the
    // same path as a failed computation and ends the recalculating state.
    if (!AppScope::find(this)) {
        fillComputed(std::nullopt);
        return;
    }
    const AppServices& services = AppScope::of(this);
    QPointer<SpreadsheetView> self(this);
    QCoro::connect(recalculatedWorkbook(services.pdf(), services.storage(), _file), this,
                   [self](std::optional<SpreadsheetDocument> computed) {
                       if (self) {
                           self->fillComputed(computed);
                       }
                   });
}

void SpreadsheetView::fillComputed(const std::optional<SpreadsheetDocument>& computed)
{
    _recalculating = false;
    QList<SheetData> sheets;
    for (const auto& sheet : std::as_const(_sheets)) {
        // The stored sheets are constant and may be in use by the grid, so the values are filled
        // into copies. Changed copies later go into new shared objects in place of the old ones.
        sheets << *sheet;
    }
    const PendingFill fill = fillPendingKeeping(sheets, computed);
    _notComputed = fill.notComputed > 0;
    if (!fill.changed) {
        return;
    }
    _sheets.clear();
    for (SheetData& sheet : sheets) {
        _sheets << std::make_shared<const SheetData>(std::move(sheet));
    }
    rebuildBody();
}

void SpreadsheetView::rebuildBody()
{
    // takeAt hands over the layout item, and deleting an item does not delete its widget, so both
    // are deleted here. The loop ends when takeAt returns null.
    while (QLayoutItem* item = _body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The loop above has deleted these widgets. They must be null before rebuildCellBar runs,
    // which would otherwise delete the old bar a second time and look for a strip of tabs that no
    // longer exists.
    _grid = nullptr;
    _tabs = nullptr;
    _cellBar = nullptr;
    const auto l10n = catalogueOf(this);
    // A workbook without sheets must return here, since _sheets.at(_sheet) below needs a valid
    // index.
    if (_sheets.isEmpty()) {
        auto* empty = sheetCentredText(l10n->viewerEmptyFile(), QStringLiteral("SheetEmptyText"));
        whenLanguageChanges(empty, [empty] { empty->setText(catalogueOf(empty)->viewerEmptyFile()); });
        _body->addWidget(empty, 1);
        return;
    }
    const std::shared_ptr<const SheetData>& sheet = _sheets.at(_sheet);
    if (sheet->truncated) {
        auto* notice = new ViewerNotice(l10n->viewerSheetTruncated(int(sheetLimits::sheetCells)));
        whenLanguageChanges(notice, [notice] {
            notice->setMessage(catalogueOf(notice)->viewerSheetTruncated(int(sheetLimits::sheetCells)));
        });
        _body->addWidget(notice);
    }
    if (_notComputed) {
        auto* notice = new ViewerNotice(l10n->sheetValuesNotComputed());
        notice->setObjectName(QStringLiteral("SheetValuesNotComputed"));
        whenLanguageChanges(notice, [notice] { notice->setMessage(catalogueOf(notice)->sheetValuesNotComputed()); });
        _body->addWidget(notice);
    }
    if (sheet->rowCount == 0 && sheet->columnCount == 0) {
        auto* empty = sheetCentredText(l10n->viewerSheetEmpty(), QStringLiteral("SheetEmptyText"));
        whenLanguageChanges(empty, [empty] { empty->setText(catalogueOf(empty)->viewerSheetEmpty()); });
        _body->addWidget(empty, 1);
    } else {
        QPointer<SpreadsheetView> self(this);
        // The new grid starts with the current zoom and selection, so both survive a rebuild that
        // follows a recalculation.
        _grid = new SheetGrid(sheet, zoomFactor(), _selected, [self](qint64 row, int column) {
            if (self) {
                self->selectCell(row, column);
            }
        });
        _body->addWidget(_grid, 1);
    }
    // Called before the tabs are made: with _tabs still null the bar is appended, and the tabs
    // then land below it.
    rebuildCellBar();
    if (_sheets.size() > 1) {
        QStringList names;
        for (const auto& each : std::as_const(_sheets)) {
            names << each->name;
        }
        QPointer<SpreadsheetView> self(this);
        _tabs = new SheetTabs(names, _sheet, [self](int index) {
            if (self) {
                // On a later turn: the tab that was tapped goes with the strip.
                QMetaObject::invokeMethod(self, [self, index] {
                    if (self) {
                        self->showSheet(index);
                    }
                }, Qt::QueuedConnection);
            }
        });
        _body->addWidget(_tabs);
    }
}

void SpreadsheetView::rebuildCellBar()
{
    if (_cellBar) {
        _body->removeWidget(_cellBar);
        delete _cellBar;
        _cellBar = nullptr;
    }
    if (!_selected || _sheets.isEmpty()) {
        return;
    }
    // A cell without an entry can be selected too; its bar shows the name with an empty text.
    const std::optional<SheetCell> cell = _sheets.at(_sheet)->cellAt(_selected->first, _selected->second);
    QPointer<SpreadsheetView> self(this);
    _cellBar = new SpreadsheetCellBar(
        cellName(_selected->first, _selected->second), cell ? cell->text : QString(),
        [self] {
            if (self) {
                self->copySelected();
            }
        },
        [self] {
            if (self) {
                // Clearing the selection deletes the bar that owns the close button, so it waits
                // for a later turn, when the button's click handling has finished. Copying leaves
                // the bar in place and can run directly.
                QMetaObject::invokeMethod(self, [self] {
                    if (self) {
                        self->clearSelection();
                    }
                }, Qt::QueuedConnection);
            }
        });
    // Under the grid (or the empty text), above the tabs.
    const int at = _tabs ? _body->indexOf(_tabs) : _body->count();
    // With a body of grid and tabs, the tabs are at index 1, so the bar goes in at 1 and the tabs
    // move to 2.
    _body->insertWidget(at, _cellBar);
}

void SpreadsheetView::showSheet(int index)
{
    if (index < 0 || index >= _sheets.size()) {
        return;
    }
    _sheet = index;
    // The selection belongs to the sheet being left. It is reset before the rebuild, which would
    // otherwise pass it to the new grid and open a cell bar for it.
    _selected.reset();
    rebuildBody();
}

void SpreadsheetView::zoom(int delta)
{
    // Steps past either end are clamped to the current index and change nothing: at index 5,
    // zoom(+1) gives 6, clamped back to 5.
    const int next = std::clamp(_zoomIndex + delta, 0, int(zoomSteps.size()) - 1);
    if (next == _zoomIndex) {
        return;
    }
    _zoomIndex = next;
    updateZoomButtons();
    // An empty sheet has no grid, but the new index is kept and applies to the next grid that is
    // built.
    if (_grid) {
        _grid->setSheet(_grid->sheet(), zoomFactor());
    }
}

void SpreadsheetView::updateZoomButtons()
{
    _zoomOut->setEnabled(_zoomIndex > 0);
    _zoomIn->setEnabled(_zoomIndex < int(zoomSteps.size()) - 1);
}

void SpreadsheetView::selectCell(qint64 row, int column)
{
    // Stored first, because rebuildCellBar reads the cell to show from _selected.
    _selected = SheetCellRef{row, column};
    if (_grid) {
        _grid->setSelected(_selected);
    }
    rebuildCellBar();
}

void SpreadsheetView::clearSelection()
{
    _selected.reset();
    if (_grid) {
        _grid->setSelected(std::nullopt);
    }
    rebuildCellBar();
}

void SpreadsheetView::copySelected()
{
    if (!_cellBar) {
        return;
    }
    QApplication::clipboard()->setText(_cellBar->value());
    showSnack(this, catalogueOf(this)->viewerValueCopied());
}

// The empty-workbook and empty-sheet labels share this object name, so one lookup serves both.
QString SpreadsheetView::emptyText() const
{
    return bodyLabelText(QStringLiteral("SheetEmptyText"));
}

SpreadsheetCellBar::SpreadsheetCellBar(QString name, QString value, std::function<void()> onCopy,
                                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _value(std::move(value))
{
    setObjectName(QStringLiteral("SheetCellBar"));
    setMinimumHeight(52);
    setMaximumHeight(148);
    const auto l10n = catalogueOf(this);
    auto* row = kit::row(this, {12, 8, 12, 8}, 12);
    auto* label = new PlainLabel(_name);
    label->setObjectName(QStringLiteral("SheetCellName"));
    QFont bold = kit::fontOf(kit::bodyStyle(this));
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    row->addWidget(label, 0, Qt::AlignTop);
    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("SheetCellValue"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The blank stands in for an empty text in the display only; _value stays empty, which keeps
    // the copy button disabled below.
    text->setPlainText(_value.isEmpty() ? QStringLiteral(" ") : _value);
    text->setFont(kit::fontOf(kit::bodyStyle(this), _value));
    const std::optional<TextDirection> own = directionOfText(_value);
    if (own) {
        // The direction is merged into the blocks already in the document, so this must follow
        // setPlainText. A text with no direction of its own keeps the default layout.
        QTextCursor all(text->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLayoutDirection(*own == TextDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        all.mergeBlockFormat(format);
    }
    // Blocks are paragraphs, not wrapped lines, so one long paragraph counts as 1 and scrolls.
    // With a line spacing of 20, three paragraphs give 3 * 20 + 12 = 72 pixels. The cap of 132
    // plus the row's margins of 8 above and below makes 148, the bar's maximum height.
    const int lines = std::clamp(int(text->document()->blockCount()), 1, 5);
    text->setFixedHeight(std::min(132, text->fontMetrics().lineSpacing() * lines + 12));
    QPalette palette = text->palette();
    // A transparent base lets the surface colour painted by the bar show behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    text->setPalette(palette);
    row->addWidget(text, 1);
    auto* copy = new RoundIconButton(KitIcon::copy, l10n->viewerCopyValue(), std::move(onCopy), false, 36);
    copy->setObjectName(QStringLiteral("SheetCopyValue"));
    keepTooltip(copy, [](const AppLocalizations& l) { return l.viewerCopyValue(); });
    copy->setEnabled(!_value.isEmpty());
    _copy = copy;
    auto* close = new RoundIconButton(KitIcon::close, l10n->viewerCloseSearch(), std::move(onClose), false, 36);
    close->setObjectName(QStringLiteral("SheetCloseCell"));
    keepTooltip(close, [](const AppLocalizations& l) { return l.viewerCloseSearch(); });
    _close = close;
    row->addWidget(copy, 0, Qt::AlignTop);
    row->addWidget(close, 0, Qt::AlignTop);
}

void SpreadsheetCellBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    p.fillRect(rect(), r.surface);
    // Drawn after the surface fill, which would otherwise cover this one-pixel rule along the top
    // edge.
    p.fillRect(QRect(0, 0, width(), 1), r.divider);
}

} // namespace orvel
