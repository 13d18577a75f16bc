#pragma once
// The scan review: imported scan pictures (the screen owns them) as page
// cards to put in order, filter, turn, brighten or give contrast (each change
// rendered anew from the imported picture), remove with undo, more imported,
// laid 1, 2, 4 or 6 to a sheet, and saved as one PDF into "Scans". Opened by
// startScan on a route without the desktop chrome. Main thread only.
#include "screens/pdf/image_page_editor.h"
#include "screens/pdf/leave_guard.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace orvel {

class ImageService;
class PdfService;

class ScanReviewScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardPictureHeight = 320;
    static constexpr int cardPictureWidth = 640;

    explicit ScanReviewScreen(QStringList files, QWidget* parent = nullptr);
    ~ScanReviewScreen() override;

    const QList<ImagePdfPage>& pages() const { return _editor.pages(); }
    ImagePageEditor& editor() { return _editor; }
    int perPage() const { return _perPage; }
    // Sheets the pages make at the chosen layout.
    int pageCount() const;
    const std::optional<QString>& saved() const { return _saved; }
    bool busy() const { return _busy.busy(); }
    bool importing() const { return _importing; }
    BusyState& busyState() { return _busy; }
    ToolScaffold* scaffold() const { return _frame.scaffold(); }
    PrimaryButton* primaryButton() const { return _button; }
    QLineEdit* nameField() const { return _nameField; }

    void setPerPage(int perPage);
    QCoro::Task<void> addPages();
    QCoro::Task<void> save();
    // Whether leaving may go ahead (asks when unsaved pages would be lost).
    QCoro::Task<bool> confirmLeave() { return _leave.confirmLeave(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static JobTask<void> saveJob(QPointer<ScanReviewScreen> self, ImageService* images, PdfService* pdf,
                                 QStringList files, int perPage, QString name);
    BusyState::Hooks hooks();
    void rebuild();
    QImage picture(const QString& file);
    QWidget* buildCard(int index);

    BusyState _busy;
    ImagePageEditor _editor;
    QString _name;
    int _perPage = 1;
    std::optional<QString> _saved;
    bool _importing = false;
    LeaveGuard _leave;
    // Card pictures by file, decoded no wider than a card shows them.
    QHash<QString, QImage> _pictures;

    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<QLineEdit> _nameField;
};

// Imports scans through the scanner service and, when pages came back and
// context is still there, shows the review on top and waits until it closes.
// Failures end in the error dialog.
QCoro::Task<void> startScan(QPointer<QWidget> context);

} // namespace orvel
