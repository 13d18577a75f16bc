#pragma once
// The edit session of an XLSX workbook. The bytes as opened stay with the
// session; the model holds only what cell editing needs. Saving without
// changes writes those bytes back; with changes the writer patches them, so
// every part the session does not understand survives.
#include "services/office/edit_source_stamp.h"
#include "services/sheets/formula_refs.h"
#include "services/sheets/sheet_edit_session.h"
#include "services/sheets/xlsx_model.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <memory>

namespace orvel {

class XlsxEditSession : public SheetEditSession {
public:
    XlsxEditSession(QByteArray sourceBytes, XlsxModel model, EditSourceStamp stamp = {});

    static QCoro::Task<std::unique_ptr<XlsxEditSession>> open(QString file);

    QStringList sheetNames() const override;
    int changeCount() const override { return _changeCount; }
    QString inputText(int sheet, int row, int col) override;
    bool isFormula(int sheet, int row, int col) const override;
    void setCell(int sheet, int row, int col, const QString& text) override;
    void setCellText(int sheet, int row, int col, const QString& text) override;
    QList<FedFormula> fedByLastEdit() const override;
    QStringList valuesNotRecomputed() const override;
    void insertRow(int sheet, int row) override;
    void deleteRow(int sheet, int row) override;
    void clearRow(int sheet, int row) override;
    EditWriter writer() const override;

    const XlsxModel& model() const { return _model; }
    const QList<RowOp>& rowOps() const { return _rowOps; }
    // Cells ("Sheet1!C4") whose formulas hold references that row moves
    // cannot follow (structured references, other workbooks, INDIRECT text);
    // filled by each insertion or deletion, so a screen can warn.
    const QStringList& unfollowedReferences() const { return _unfollowed; }

private:
    XSheet& sheetAt(int sheet);
    const XSheet& sheetAt(int sheet) const;
    const XCell* cellAt(int sheet, int row, int col) const;
    std::optional<XDateKind> dateKindOf(const XCell& cell) const;
    void moveRow(int sheet, int row, bool insert);
    void applyInput(int sheet, int row, int col, const QString& text, bool formulas);
    // The offered index of a sheet position, -1 for a sheet not offered.
    int offeredIndexOf(int position) const;

    QByteArray _sourceBytes;
    XlsxModel _model;
    // Shared with a save under way, which may end after this session.
    std::shared_ptr<EditSourceStamp> _stamp;
    QList<int> _offeredSheets;
    QList<RowOp> _rowOps;
    std::optional<std::pair<int, XEditedRange>> _lastEdit; // sheet position and cell
    int _changeCount = 0;
    QStringList _unfollowed;
    // Formulas typed in this session, which an edit (an undo) may replace,
    // unlike the workbook's own; forgotten when rows move.
    QSet<quint64> _typedFormulas; // sheet position, row, column
};

} // namespace orvel
