#pragma once
// SpreadsheetViewerScreen: an XLSX or ODS workbook, parsed in a background
// worker by its loader (the parsed-document screen does the waiting), then
// shown by SpreadsheetView: one sheet at a time in a SheetGrid, the sheet
// tabs under it when there are several, zoom out and in over six steps
// (0.6, 0.8, 1.0, 1.25, 1.5, 2.0), and the cell bar for a tapped cell with
// its full text and a copy button. Formula cells the file holds no value for
// show empty while the office suite computes them from a copy in the
// background (workbook_recalculation.h), then show its values. Main thread
// only.
#include "screens/documents/sheet_grid.h"
#include "screens/viewers/parsed_document_screen.h"
#include "screens/viewers/viewer_frame.h"
#include "services/office/spreadsheet_document.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace orvel {

class RoundIconButton;
class SheetTabs;
class SpreadsheetCellBar;

class SpreadsheetViewerScreen : public ParsedDocumentScreen {
    Q_OBJECT
public:
    using WorkbookLoader = std::function<QCoro::Task<SpreadsheetDocument>(QString path)>;
    SpreadsheetViewerScreen(QString file, WorkbookLoader loader, QWidget* parent = nullptr);
};

class SpreadsheetView : public ViewerFrame {
    Q_OBJECT
public:
    static constexpr std::array<double, 6> zoomSteps = {0.6, 0.8, 1.0, 1.25, 1.5, 2.0};

    SpreadsheetView(QString file, SpreadsheetDocument document, QWidget* parent = nullptr);

    int sheetIndex() const { return _sheet; }
    int zoomIndex() const { return _zoomIndex; }
    double zoomFactor() const { return zoomSteps.at(_zoomIndex); }
    const std::optional<SheetCellRef>& selected() const { return _selected; }

    RoundIconButton* zoomOutButton() const { return _zoomOut; }
    RoundIconButton* zoomInButton() const { return _zoomIn; }
    SheetGrid* grid() const { return _grid; }
    SheetTabs* tabs() const { return _tabs; }
    SpreadsheetCellBar* cellBar() const { return _cellBar; }
    // The centred text shown, or empty.
    QString emptyText() const;

    void showSheet(int index);
    void zoom(int delta);
    void selectCell(qint64 row, int column);
    void clearSelection();
    void copySelected();
    // The suite's values for the pending formula cells (none: they stay
    // empty); the view shows them at once.
    void fillComputed(const std::optional<SpreadsheetDocument>& computed);
    // Whether a recalculation was started and has not reported yet.
    bool recalculating() const { return _recalculating; }
    // Some pending formula got no computed value (the suite failed, or its
    // copy could not be read): the view says so.
    bool valuesNotComputed() const { return _notComputed; }

private:
    void rebuildBody();
    void updateZoomButtons();
    void rebuildCellBar();
    void startRecalculation();

    QString _file;
    QList<std::shared_ptr<const SheetData>> _sheets;
    int _sheet = 0;
    int _zoomIndex = 2;
    std::optional<SheetCellRef> _selected;
    bool _recalculating = false;
    bool _notComputed = false;

    RoundIconButton* _zoomOut = nullptr;
    RoundIconButton* _zoomIn = nullptr;
    QVBoxLayout* _body = nullptr;
    SheetGrid* _grid = nullptr;
    SheetTabs* _tabs = nullptr;
    SpreadsheetCellBar* _cellBar = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
};

// The bar of the selected cell: its name, its text (selectable, scrolling
// when long, in its own direction), copy (only for a text) and close; 52 to
// 148 high with a top rule.
class SpreadsheetCellBar : public QWidget {
    Q_OBJECT
public:
    SpreadsheetCellBar(QString name, QString value, std::function<void()> onCopy, std::function<void()> onClose,
                       QWidget* parent = nullptr);
    const QString& name() const { return _name; }
    const QString& value() const { return _value; }
    QAbstractButton* copyButton() const { return _copy; }
    QAbstractButton* closeButton() const { return _close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    QString _value;
    QAbstractButton* _copy;
    QAbstractButton* _close;
};

} // namespace orvel
