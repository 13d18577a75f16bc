#pragma once
// The last step of the Create editor: a thumbnail of the first page, the
// file name, the paper and page count, and either saving the draft or
// writing the PDF (rasterised pages with a text layer, in the PDFs folder)
// and offering it for saving on the device. The export runs in the dialog,
// not as a job; while it runs every button is disabled. Main thread only.
#include "services/create/create_editor_controller.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

class CreateExportDialog : public QDialog {
    Q_OBJECT
public:
    using SaveDraft = std::function<QCoro::Task<void>()>;

    CreateExportDialog(CreateEditorController* controller, SaveDraft saveDraft, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    // The PDF last written by this dialog.
    const QString& writtenFile() const { return _written; }

private:
    static QCoro::Task<void> exportPdf(QPointer<CreateExportDialog> self);
    static QCoro::Task<void> saveDraft(QPointer<CreateExportDialog> self);
    static QCoro::Task<void> writePdf(QPointer<CreateExportDialog> self);
    static QCoro::Task<void> writeDraft(QPointer<CreateExportDialog> self);
    // Unless busy: runs work busy, then closes the dialog, or ends the busy
    // state and shows what went wrong.
    using Work = QCoro::Task<void> (*)(QPointer<CreateExportDialog> self);
    static QCoro::Task<void> closeAfter(QPointer<CreateExportDialog> self, Work work);
    QString fileName() const;
    void setBusy(bool busy);

    QPointer<CreateEditorController> _controller;
    SaveDraft _saveDraft;
    QLineEdit* _name = nullptr;
    QList<QPushButton*> _buttons;
    QPushButton* _export = nullptr;
    bool _busy = false;
    QString _written;
};

// Shows the dialog modally; completes when it closes.
QCoro::Task<void> showCreateExportDialog(QPointer<QWidget> context, CreateEditorController* controller,
                                         CreateExportDialog::SaveDraft saveDraft);

} // namespace orvel
