#pragma once
// The save flow both editors share: the save sheet (over the library file,
// back into the original a file handed in from outside came from, or as a
// new file, optionally as a PDF), the write through the editor's own
// save action, the refresh of the cached preview, and the report of
// failures. A file another program changed since it was opened is never
// overwritten: the flow says so and offers a new file or a reload instead.
// Also the discard question both editors ask before leaving. Main thread.
#include <QCoroTask>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "screens/editors/edit_sheet_parts.h"
#include "screens/editors/editor_chrome.h"
#include "services/doc_edit/save_losses.h"
#include "services/editors/edit_requests.h"
#include "services/office/edit_writer.h"

#include <exception>
#include <functional>
#include <optional>

class QLineEdit;
class QLabel;
class QAbstractButton;

namespace orvel {

// Records the usage event "edit_opened" for an editor that has its file open
// (without waiting; nothing outside the application's views).
void logEditOpened(QWidget* editor);

class AppServices;

struct EditResult {
    QString file;
    bool inPlace = false;
    bool wroteBack = false;
    std::optional<QString> writeBackResult;
    std::optional<QString> exportedTo;
};

struct SaveChoice {
    SaveTarget target = SaveTarget::newFile;
    QString fileName;
    bool asPdf = false;
};

// What the flow ends with: discard (the user threw the edits away), reload
// (the file changed on disk and the user chose to read it again), or what
// was saved; all empty when the user backed out or the save failed.
struct SaveFlowOutcome {
    bool discard = false;
    bool reload = false;
    std::optional<EditResult> saved;
};

// "Report (edited)" for Report.docx with the suffix "edited".
QString suggestedEditedName(const QString& file, const QString& suffix);

// The file lies inside the library root.
bool isInLibrary(const AppServices& services, const QString& file);

// write: the editor session's save, taken when the save was asked for (the
// run writes it without the editor).
// losses: what a save in the file's own format leaves out, named by the sheet.
// keptValues: cells ("Sheet1!C4") whose formula values the edits changed but
// nothing here can recompute, so the save keeps the values they held.
QCoro::Task<SaveFlowOutcome> runSaveFlow(QPointer<QWidget> context, int changes, QString file,
                                         std::function<void(bool)> setBusy, EditWriter write, SaveLosses losses = {},
                                         QStringList keptValues = {});

// Carries out one choice through the editors' save runner (a PDF as a job
// of the job list); refuses overFile outside the library. original writes
// the opened copy, then back into the original it came from. A new file is
// then copied to a place the user picks; a failed copy is told.
QCoro::Task<EditResult> saveEdited(QPointer<QWidget> context, QString file, SaveChoice choice, EditWriter write);

// "Discard your changes?": true when the user agreed.
QCoro::Task<bool> confirmDiscardEdits(QPointer<QWidget> context);

// Closes the editor's page with result (nothing when it holds none), past
// the guard that keeps other requests from closing it.
void closeEditorPage(QWidget* editor, std::optional<EditResult> result);

// An editor's leave: with unsaved changes (dirty) it asks to discard them
// first, asking(true) while the question is open; then the page closes with
// nothing.
QCoro::Task<void> leaveEditor(QPointer<QWidget> editor, bool dirty, std::function<void(bool)> asking);

// The failure view of both editors: the texts of editFailureText, "Try
// again" (onRetry) and "Open in another app" for file.
QWidget* editorOpenFailure(QWidget* editor, std::exception_ptr error, QString file, std::function<void()> onRetry);

// The sheet's view; its answer is handed to onAnswer (none: keep editing).
class SaveSheet : public ScrollingSheet {
    Q_OBJECT
public:
    struct Answer {
        bool discard = false;
        SaveChoice choice;
    };
    // originalName: the original's display name when the edits can be
    // written back to it (the card "Save to the original file"), else none.
    // losses: what saving in the file's own format leaves out; the sheet
    // names it (the tail of a cut file whatever the format chosen).
    SaveSheet(QString file, int changes, bool inLibrary, std::function<void(std::optional<Answer>)> onAnswer,
              QWidget* parent = nullptr, std::optional<QString> originalName = std::nullopt, SaveLosses losses = {},
              QStringList keptValues = {});

    SaveTarget target() const { return _target; }
    void setTarget(SaveTarget target);
    void setAsPdf(bool asPdf);
    QLineEdit* nameField() const { return _name; }
    QAbstractButton* saveButton() const { return _save; }
    // The line naming what saving as RTF drops is shown; its text.
    bool showsRtfWarning() const;
    QString rtfWarningText() const;
    // The line saying a saved copy of a cut file leaves its tail out is shown.
    bool showsCutWarning() const;
    // The line naming formula values a save cannot recompute is shown; its text.
    bool showsKeptValues() const { return _keptValues && !_keptValues->isHidden(); }
    QString keptValuesText() const { return _keptValuesText; }

private:
    void refresh();

    QString _file;
    bool _inLibrary;
    std::function<void(std::optional<Answer>)> _onAnswer;
    SaveTarget _target = SaveTarget::newFile;
    bool _asPdf = false;
    bool _pdfAllowed = false;
    QList<QAbstractButton*> _cards;
    QWidget* _newFields = nullptr;
    QLineEdit* _name = nullptr;
    QAbstractButton* _ownChip = nullptr;
    QAbstractButton* _pdfChip = nullptr;
    QWidget* _rtfWarning = nullptr;
    QString _rtfWarningText;
    QWidget* _cutWarning = nullptr;
    QWidget* _keptValues = nullptr;
    QString _keptValuesText;
    QAbstractButton* _save = nullptr;
};

} // namespace orvel

Q_DECLARE_METATYPE(orvel::EditResult)
