#pragma once
// The edit-as-PDF sheet: makes a PDF copy of a viewed file as a job ("Convert
// to PDF"), shows it converting (with Cancel), failed (with "Try again") or
// ready (the PDF's name, page count and size), and then offers the PDF tools
// that work on the copy, or another program for the original. The job belongs
// to the sheet: closing the sheet in any way while it converts cancels it, and
// the cancelled job keeps no PDF. A made PDF is a normal library file and stays
// when the sheet closes. Main thread only.
#include "models/tool_id.h"
#include "screens/editors/edit_sheet_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace orvel {

class JobManager;
class KitLabel;

class EditPdfSheet : public ScrollingSheet {
    Q_OBJECT
public:
    enum class State { idle, converting, ready, failed };
    // The tools offered on the made PDF, in their order.
    static const QList<ToolId>& tools();

    // canEdit: the file can also be edited in place (the body says so).
    EditPdfSheet(QString file, bool canEdit, QWidget* parent = nullptr);
    ~EditPdfSheet() override;

    State state() const { return _state; }
    const QString& pdf() const { return _pdf; }
    const std::optional<QString>& facts() const { return _facts; }
    // The tile of a tool; none when the tool is not offered here.
    QAbstractButton* tile(ToolId tool) const;

    // Starts the conversion again after a failure (the "Try again" button).
    void convert();
    // Cancels the conversion while one runs; nothing otherwise.
    void cancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> run(QPointer<EditPdfSheet> self, QString file);
    void show(State state);

    QString _file;
    State _state = State::idle;
    bool _started = false;
    QString _pdf;
    std::optional<QString> _facts;
    std::exception_ptr _error;
    QPointer<JobManager> _jobs;
    std::optional<qint64> _jobId;

    QWidget* _failed = nullptr;
    QWidget* _converting = nullptr;
    QWidget* _ready = nullptr;
    QLabel* _readyText = nullptr;
    KitLabel* _factsLabel = nullptr;
    KitLabel* _whatNext = nullptr;
    QWidget* _tiles = nullptr;
};

// Opens the sheet for file over context's window; completes once it closed
// and what it led to (a tool's page, the open-in sheet) has closed too.
QCoro::Task<void> showEditAsPdfSheet(QPointer<QWidget> context, QString file, bool canEdit);

} // namespace orvel
