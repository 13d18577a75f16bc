#pragma once
// The screen of the images-to-PDF tool: images collected as the pages of a
// new PDF, put in order, each touched up (filter, quarter turns, brightness
// and contrast, always rendered anew from its source), laid out 1, 2, 4 or 6
// to a page, named and saved into "PDFs". Sources are never changed; the
// rendered copies are temporary files the screen deletes when it lets a page
// go. Laid out by the tool scaffold. Main thread only.
#include "screens/pdf/image_page_editor.h"
#include "screens/pdf/leave_guard.h"
#include "ui/flow/busy_state.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace orvel {

class ImageService;
class PdfService;
class PrimaryButton;
class ToolInput;
class ToolScaffold;

class ImagesToPdfScreen : public QWidget {
    Q_OBJECT
public:
    explicit ImagesToPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~ImagesToPdfScreen() override;

    static constexpr int maxLongSide = ImagePageEditor::maxLongSide;

    const QList<ImagePdfPage>& pages() const { return _editor.pages(); }
    int selected() const { return _editor.selected(); }
    int perPage() const { return _perPage; }
    // PDF pages the images make at the chosen layout.
    int pageCount() const;
    bool picking() const { return _picking; }
    bool busy() const { return _busy.busy(); }
    const std::optional<QString>& result() const { return _result; }
    BusyState& busyState() { return _busy; }
    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    QLineEdit* nameField() const;
    QScrollArea* strip() const;

    // The current local date and time as "2026-12-01 09.05".
    static QString today();

    QCoro::Task<void> addImages();
    // Appends the files as pages; those that cannot be read as images are
    // named in a notice and left out. Selects the first new page.
    QCoro::Task<void> addFiles(QStringList files);
    // Renders the page anew from its source; false when refused, failed or cancelled.
    QCoro::Task<bool> edit(int index, int addTurns = 0, std::optional<ScanFilter> filter = std::nullopt,
                           bool reset = false);
    void setAdjusting(int index, double brightness, double contrast);
    void toggleAdjust(int index);
    void select(int index);
    void movePage(int from, int to);
    void deletePage(int index);
    void setPerPage(int perPage);
    QCoro::Task<void> save();
    // Whether leaving may go ahead (asks when unsaved pages would be lost).
    QCoro::Task<bool> confirmLeave() { return _leave.confirmLeave(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static JobTask<void> saveJob(QPointer<ImagesToPdfScreen> self, ImageService* images, PdfService* pdf,
                                 QStringList files, int perPage, QString name);
    BusyState::Hooks hooks();
    void rebuild();
    // A decoded picture of file at most width wide (null until decoded; the
    // screen is rebuilt once it is).
    QImage picture(const QString& file, int width);
    QWidget* buildPreview(const ImagePdfPage& page);
    QWidget* buildStrip();
    QWidget* buildPanel(int index);

    BusyState _busy;
    ImagePageEditor _editor;
    QStringList _handedOver;
    QString _name;
    bool _picking = false;
    int _perPage = 1;
    std::optional<QString> _result;
    QHash<QString, QImage> _pictures;
    QImage _lastPreview;
    QSet<QString> _decoding;
    int _stripValue = 0;
    bool _scrollStripToEnd = false;
    // A thumbnail pressed in the strip, and whether it has moved far enough to be a drag.
    std::optional<int> _pressed;
    QPoint _pressAt;
    bool _dragging = false;

    LeaveGuard _leave;
    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<QLineEdit> _nameField;
    QPointer<QScrollArea> _strip;
    QList<QPointer<QWidget>> _thumbs;
};

} // namespace orvel
