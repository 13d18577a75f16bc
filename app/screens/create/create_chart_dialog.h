#pragma once
// The chart data dialog: the cells of a chart block in a grid, its title and
// axis titles, and a live preview, all on a working copy that goes back to
// the caller only on Apply. Bad cells are marked and block Apply; several
// cells pasted into one cell spread over the table from there. Main thread
// only.
#include "services/create/create_document.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace orvel {

class CreateChartDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateChartDialog(ChartBlock chart, QWidget* parent = nullptr);

    const ChartBlock& chart() const { return _chart; }
    int generation() const { return _generation; }

    void setCell(int row, int column, const QString& text);
    void setCells(const CreateGrid& cells);
    void paste(const QString& text, int row = 0, int column = 0);
    void pasteClipboard();
    void addRow();
    void removeRow();
    void addSeries();
    void removeSeries();

private:
    void rebuildGrid();
    void refresh(); // marks, messages, Apply and the preview

    ChartBlock _chart;
    int _generation = 0;
    QWidget* _gridBox = nullptr;
    QGridLayout* _grid = nullptr;
    QLabel* _fix = nullptr;
    QLabel* _pieNote = nullptr;
    QWidget* _preview = nullptr;
    QPushButton* _apply = nullptr;
};

// The edited chart after Apply; none when cancelled or dismissed.
QCoro::Task<std::optional<ChartBlock>> showCreateChartDialog(QPointer<QWidget> context, ChartBlock chart);

} // namespace orvel
