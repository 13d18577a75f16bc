#pragma once
// SheetEditorScreen: an XLSX, CSV or TSV file edited cell by cell through a
// SheetEditSession. What the grid shows is always read back, by the viewer's
// own reader, from a file the session wrote (a snapshot after opening and
// after every row operation); between snapshots a committed cell is patched
// into the displayed sheet. Cells are edited in a bar under the grid; a
// number cell opens it in number mode, in which the field lets in only the
// characters of a number (digits, point, comma, signs, e, E, percent) until
// its "123" toggle is switched off. Rows are inserted, cleared and deleted
// from the row menu; the last cell edits can be undone. Saving, leaving and closing the window follow the text
// editor's rules. A formula cell without a value (a typed formula, or one an
// edit fed) shows empty, never as its formula, while the office suite
// computes the session's workbook from a copy in the background; its values
// then fill those cells. Main thread only.
#include "screens/editors/edit_save.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/workbook_recalculation.h"
#include "services/sheets/sheet_edit_session.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/saves_edits.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

#include <QLineEdit>
class QVBoxLayout;
class QProgressBar;

namespace orvel {

class EditorHeader;
class EditorCloseGuard;
class SheetGrid;
class SheetTabs;

class SheetEditorScreen : public QWidget, public SavesEdits, public UnsavedWorkScreen {
    Q_OBJECT
public:
    enum class RowAction { insertAbove, insertBelow, clear, remove };
    struct CellEdit {
        int sheet = 0;
        int row = 0;
        int col = 0;
        QString previous;
    };

    explicit SheetEditorScreen(QString file, QWidget* parent = nullptr);
    ~SheetEditorScreen() override;

    SheetEditSession* session() const { return _session.get(); }
    std::exception_ptr error() const { return _error; }
    const QList<SheetData>& sheets() const { return _sheets; }
    int sheetIndex() const { return _sheetIndex; }
    const std::optional<std::pair<int, int>>& selection() const { return _selection; }
    bool refreshing() const { return _refreshing; }
    bool saving() const { return _saving; }
    // Whether a recalculation of the shown formula values is running.
    bool recalculating() const { return _recalculating > 0; }
    // Some formula value got none from the recalculation: the editor says so
    // and the cell keeps what it showed before.
    bool valuesNotComputed() const { return _notComputed; }
    int undoDepth() const { return int(_undo.size()); }
    EditorHeader* header() const { return _header; }
    SheetGrid* grid() const { return _grid; }
    SheetTabs* tabs() const { return _tabs; }
    // The cell bar's field; null while no cell is selected.
    QLineEdit* cellField() const { return _cellField; }

    void select(int row, int col);
    void clearSelection();
    void showSheet(int index);
    void commit(int row, int col, const QString& text);
    void undoCell();
    QCoro::Task<void> rowAction(int row, RowAction action);
    void requestSave();
    void saveEdits() override { requestSave(); }
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    void requestLeave();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<void> openOn(QPointer<SheetEditorScreen> self);
    static QCoro::Task<QList<SheetData>> snapshot(QPointer<SheetEditorScreen> self, SheetEditSession* session);
    static QCoro::Task<void> saveOn(QPointer<SheetEditorScreen> self);
    static QCoro::Task<void> recalculateOn(QPointer<SheetEditorScreen> self, int generation);
    // Starts the suite on the session's workbook when a shown cell waits for a
    // value; results of an older start than the latest are dropped.
    void recalculateIfPending();
    void open();
    void rebuild();
    void rebuildHeader();
    void rebuildBody();
    void rebuildBar();
    void setDisplay(int displayed, int row, int col, const QString& text, bool pending = false);
    // Shows the formulas the last edit fed as waiting for their values;
    // true when there is one.
    bool markFedFormulas();
    int sessionSheet(int displayed) const;
    void rowMenu(int row, QPoint global);
    void moveSelection(int dRow, int dCol);
    void closeWith(std::optional<EditResult> result);

    QString _file;
    std::unique_ptr<SheetEditSession> _session;
    std::exception_ptr _error;
    QList<SheetData> _sheets;
    int _sheetIndex = 0;
    std::optional<std::pair<int, int>> _selection;
    bool _saving = false;
    bool _refreshing = false;
    bool _closing = false;
    int _recalculating = 0;
    int _recalculation = 0; // the latest start
    QList<CellEdit> _undo;
    // What the cells an edit made wait showed before, given back when no
    // value comes for them.
    HeldValues _held;
    bool _notComputed = false;

    QVBoxLayout* _column = nullptr;
    EditorHeader* _header = nullptr;
    QProgressBar* _progress = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyColumn = nullptr;
    SheetGrid* _grid = nullptr;
    SheetTabs* _tabs = nullptr;
    QWidget* _bar = nullptr;
    QPointer<QLineEdit> _cellField;
    EditorCloseGuard* _guard = nullptr;
};

} // namespace orvel
