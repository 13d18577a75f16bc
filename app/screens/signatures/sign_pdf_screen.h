#pragma once
// The sign PDF tool: a PDF paged through one large preview at a time, marks
// (signatures, initials, name and date stamps) placed on its pages from the
// vault, the pad, the panel's drag and drop and the chips, each moved and
// resized on the page, and a signed copy saved as a job: a new PDF in the
// library and a copy filed under the shared documents as signed. Without a
// file the tool scaffold offers a file slot; with one the screen lays out its
// own page area, page bar and side panel. A file that needs a password is
// asked for it once on opening; it is read and signed with it, and the signed
// copy keeps the protection. A file whose owner forbids changes is refused on
// opening. Only the newest preview may show. Main thread only.
#include "screens/signatures/placed_signature_box.h"
#include "services/pdf/pdf_service.h"
#include "services/signatures/signature_asset.h"
#include "services/signatures/signature_placement.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace orvel {

class ResultPanel;
struct SignDragItem;

class SignPdfScreen : public QWidget, public UnsavedWorkScreen {
    Q_OBJECT
public:
    using Mark = std::shared_ptr<SignaturePlacement>;
    static constexpr int renderWidth = 1400;
    static constexpr int sidePanelWidth = 300;

    explicit SignPdfScreen(std::optional<QString> file = std::nullopt, QWidget* parent = nullptr);
    ~SignPdfScreen() override;

    const std::optional<QString>& file() const { return _file; }
    const std::optional<PdfInspection>& inspection() const { return _inspection; }
    int page() const { return _page; }
    bool hasPageImage() const { return _image.has_value(); }
    bool renderFailed() const { return _renderFailed; }
    int renderGeneration() const { return _renderGeneration; }
    const QList<Mark>& placements() const { return _placements; }
    const Mark& selection() const { return _selection; }
    const std::optional<QString>& result() const { return _result; }
    bool opening() const { return _opening; }
    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }
    const std::optional<QString>& rememberedName() const { return _rememberedName; }
    // The page aspect (displayed width ÷ height) of page.
    double pageAspect(int page) const;
    // The app bar's title with a file open.
    QString title() const;

    // The page widget (the drop target the marks lie on), the boxes of the
    // shown page and the primary button; null or empty without a file.
    QWidget* pageArea() const;
    QList<PlacedSignatureBox*> boxes() const;
    PrimaryButton* primaryButton() const { return _button; }

    // Marks placed and not yet saved into a signed PDF.
    bool hasUnsavedWork() const override;
    // "Discard your changes?": true when the user discards the marks.
    QCoro::Task<bool> confirmLeave() override;

    QCoro::Task<void> open(QString file);
    QCoro::Task<void> pick();
    QCoro::Task<void> render();
    void goTo(int index);
    // Places an image on the shown page the way the vault, the pad and the
    // chips do.
    void place(QString file, double aspect, bool initials);
    // A panel item dropped at (x, y), fractions of the page area.
    QCoro::Task<void> dropped(SignDragItem item, QPointF at);
    QCoro::Task<void> add(SignatureAssetType type);
    // The default signature or initials of the vault, with its aspect; empty without one.
    QCoro::Task<std::optional<std::pair<QString, double>>> defaultMark(SignatureAssetType type);
    QCoro::Task<void> drawNew(SignatureAssetType type);
    QCoro::Task<void> chooseSaved();
    QCoro::Task<void> stampBeside(bool date);
    QCoro::Task<void> initialEveryPage();
    QCoro::Task<void> copyToAllPages();
    QCoro::Task<void> save();
    void select(const Mark& mark);
    void removeMark(const Mark& mark);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BusyState::Hooks hooks();
    QCoro::Task<std::optional<double>> aspectOf(QString file);
    QCoro::Task<std::optional<QString>> askName(QString title);
    void placeAt(QString file, double aspect, double width, QPointF at);
    SignaturePlacement cappedMark(QString file, double aspect, double width) const;
    void addMarks(const QList<SignaturePlacement>& marks, bool selectLast);
    JobContext readingContext() const;
    void rebuild();
    void buildOpen();
    void refreshOpen();
    void refreshPage();
    void refreshBoxes();
    void refreshResult();
    void refreshButton();
    void marksEdited();
    QWidget* buildSidePanel();

    BusyState _busy;
    ToolFrame _frame;
    std::optional<QString> _startFile;
    // The pad's drawings placed here: temporary files that go once neither
    // this screen, a "Save" still to press nor a save still running needs them.
    QList<std::shared_ptr<const QString>> _drawn;
    std::optional<QString> _file;
    QMap<QString, QString> _passwords;
    std::optional<PdfInspection> _inspection;
    int _page = 0;
    std::optional<QByteArray> _image;
    bool _renderFailed = false;
    int _renderGeneration = 0;
    QList<Mark> _placements;
    Mark _selection;
    std::optional<QString> _result;
    bool _opening = false;
    std::optional<QString> _rememberedName;
    std::map<SignaturePlacement*, int> _stampsBeside;
    bool _started = false;

    QPointer<QWidget> _openView;
    bool _openRelabel = false;
    bool _openRestyleQueued = false;
    QPointer<QLabel> _titleLabel;
    QPointer<QPushButton> _folderButton;
    QPointer<QWidget> _resultHolder;
    QPointer<QWidget> _backdrop;
    QPointer<QWidget> _pageArea;
    QPointer<QWidget> _pageState;
    QPointer<QPushButton> _prev;
    QPointer<QPushButton> _next;
    QPointer<QLabel> _pageLabel;
    QPointer<QWidget> _allPagesChip;
    QPointer<QWidget> _buttonHolder;
    QPointer<PrimaryButton> _button;
    QList<QPointer<PlacedSignatureBox>> _boxes;
};

} // namespace orvel
