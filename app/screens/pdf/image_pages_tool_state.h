#pragma once
// ImagePagesToolState: the frame of the screens that lay pictures out as the
// pages of a new PDF (the scan review, images to PDF). It owns what both
// share: the ImagePageEditor of the pages, the BusyState of the save, the
// leave guard (asks while pages are unsaved), the PDF's name and pages per
// sheet, the saved file, the ToolFrame built while shown and again for a new
// language or theme, and the pieces of the build both show: the name field,
// the layout choice and the save button with back. A subclass gives its
// build, how pictures are added, and its texts. Main thread only.
#include "screens/pdf/image_page_editor.h"
#include "screens/pdf/leave_guard.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class AppLocalizations;
class ImageService;
class PdfService;
class ToolScaffold;
struct ToolScaffoldOptions;

class ImagePagesToolState : public QWidget, public UnsavedWorkScreen {
    Q_OBJECT
public:
    // The pages not yet saved as a PDF (the leave question's own rule).
    bool hasUnsavedWork() const override { return _leave.unsaved(); }
    QCoro::Task<bool> confirmLeave() override { return _leave.confirmLeave(); }
    // What the family member says of itself: the prefix of its controls'
    // object names, the folder its PDFs go into, and its texts.
    struct Kind {
        QString prefix;
        QString folder;
        bool ownsSources = false;
        std::function<QString(const AppLocalizations&)> removedText;
        std::function<LeaveGuard::Question(const AppLocalizations&)> leaveQuestion;
        // The name of the PDF when the user gives none, from today().
        std::function<QString(const AppLocalizations&, QString today)> defaultName;
    };

    // hooks: the busy texts of the subclass (the result's clearing is ours).
    ImagePagesToolState(Kind kind, BusyState::Hooks hooks, QWidget* parent = nullptr);
    ~ImagePagesToolState() override;

    const QList<ImagePdfPage>& pages() const { return _editor.pages(); }
    ImagePageEditor& editor() { return _editor; }
    const ImagePageEditor& editor() const { return _editor; }
    int perPage() const { return _perPage; }
    // Sheets the pages make at the chosen layout.
    int pageCount() const;
    // The PDF written by the last save (none before one or after an edit).
    const std::optional<QString>& result() const { return _result; }
    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }
    ToolScaffold* scaffold() const { return _frame.scaffold(); }
    PrimaryButton* primaryButton() const { return _button; }
    QLineEdit* nameField() const { return _nameField; }

    // The current local date and time as "2026-12-01 09.05".
    static QString today();

    // 1, 2, 4 or 6 pictures to a sheet; ignored while busy.
    void setPerPage(int perPage);
    // Writes the pages as one PDF named from the name field.
    QCoro::Task<void> save();

protected:
    // Builds the frame from the screen's state (through takeDown and mount).
    virtual void rebuild() = 0;
    // A PDF was written to file.
    virtual void savedTo(const QString& file) { Q_UNUSED(file); }

    // Whether pictures are being added (nothing is saved meanwhile).
    bool adding() const { return _adding; }
    void setAdding(bool adding) { _adding = adding; }
    // Adds pictures: while the task pick starts gives them, adding() holds;
    // then what failed is shown. Gives the files (none after a failure);
    // when the screen went meanwhile, the files are the caller's to drop.
    static QCoro::Task<QStringList> picked(QPointer<ImagePagesToolState> self,
                                           std::function<QCoro::Task<QStringList>()> pick);
    ToolFrame& frame() { return _frame; }
    // Takes the frame down before a build, keeping the name typed so far (an
    // untouched default name follows the language); gives the dismissed
    // result's key.
    std::optional<QString> takeDown();
    // The field of the PDF's name.
    QWidget* buildNameField();
    // The choice of pictures to a sheet with the count of sheets.
    QWidget* buildLayoutGroup();
    // Mounts the scaffold built from options under the save button; back
    // asks before unsaved pages are lost, as closing the page does.
    void mount(ToolScaffoldOptions options, std::optional<QString> dismissed, QString buttonName = {});

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Kind _kind;
    BusyState _busy;
    ImagePageEditor _editor;
    // The name the user gave; empty while the field shows the default.
    QString _name;
    QString _defaultName;
    QString _defaultStamp;
    int _perPage = 1;
    std::optional<QString> _result;
    bool _adding = false;
    LeaveGuard _leave;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<QLineEdit> _nameField;
};

} // namespace orvel
