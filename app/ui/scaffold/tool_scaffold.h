#pragma once
// The frame of every tool screen. Narrow (under 680 wide, no hinge): a
// scrolling centred column of the header and sections under an app bar, with
// the action and the screen's job progress in a bottom bar. Wide: a header
// and a pane (preview canvas, document preview or the first section) beside
// an options panel 320/360/400 wide holding the other sections, the job
// progress and the action. Re-lays itself out when its width crosses 680.
// The whole screen is one DoneScope that outlives the frame's rebuilds, so a
// done sheet stays up across a resize; the scaffold only places the sheet:
// in the narrow layout in the flow of the sections (short windows) or in the
// bottom bar instead of the action, in the wide layout at the top of the
// options panel's scrolling list, so the panel scrolls as one.
// The first ResultPanel among the children feeds the scope; result panels
// are never laid out as sections.
#include "models/app_tool.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/job_title_source.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

class QVBoxLayout;

namespace orvel {

class JobManager;
class LibraryService;
class PdfService;
class StorageService;
class JobProgressPanel;
class DoneScope;

struct ToolScaffoldServices {
    JobManager* jobs = nullptr;
    PdfService* pdf = nullptr;
    StorageService* storage = nullptr;
};

struct ToolScaffoldOptions {
    QString title;
    std::optional<AppTool> tool;
    std::optional<QString> subtitle;
    QList<QWidget*> children;
    QWidget* primaryAction = nullptr;
    QList<QWidget*> actions;
    std::optional<int> previewIndex;
    std::optional<QStringList> inputs;
    bool previewFills = false;
    // The narrow layout as a page: a result and the sections before the
    // preview section above it, the preview section taking the free height,
    // the other sections under it; no header. Needs a valid previewIndex.
    bool narrowPage = false;
    // A result the user already put away ("Back to options"): its sheet stays hidden.
    std::optional<QString> dismissedResult;
    // Set when the screen can go back: the wide header then leads with a
    // back button that runs it.
    std::function<void()> onBack;
};

class ToolScaffold : public JobTitleSource {
    Q_OBJECT
public:
    enum class Layout { narrow, wide };

    // owner is the screen's route: the job owner the progress follows.
    ToolScaffold(ToolScaffoldOptions options, ToolScaffoldServices services, QObject* owner,
                 QWidget* parent = nullptr);

    // The scaffold of a tool screen, added to screen's layout: its route is the
    // owner, and on a navigator the back action pops screen's page while it
    // is the top one.
    static ToolScaffold* mountOn(QWidget* screen, ToolScaffoldOptions options, ToolScaffoldServices services);

    static bool isWide(QSizeF size, bool hinge) { return hinge || size.width() >= 680; }
    // Under 720 high, or text large enough that 16 becomes more than 18.4.
    static bool doneInFlow(QSizeF size, double textScale = 1.0) { return size.height() < 720 || 16 * textScale > 18.4; }
    static bool isNarrowInsets(double width) { return width < 480; }
    static int optionsPanelWidth(double rowWidth) { return rowWidth >= 900 ? 400 : rowWidth >= 760 ? 360 : 320; }

    // The window may always shrink to the narrow layout's width, whichever
    // layout is on screen: the wide one gives way under 680.
    QSize minimumSizeHint() const override;

    const QString& title() const { return _options.title; }
    QString jobTitle() const override { return _options.title; }
    Layout currentLayout() const { return _layout; }
    bool bottomBarShown() const;
    int optionsWidth() const;
    int sideInset() const;
    JobProgressPanel* progressPanel() const { return _progress; }
    DoneScope* doneScope() const { return _scope; }
    // The done sheet the scope shows, or none.
    DoneSheet* doneSheet() const { return _sheet; }
    // Whether a showing sheet joins the sections rather than the action's place.
    bool doneIsInFlow() const { return _inFlow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void release();
    // room: the width the header row has.
    QWidget* header(bool wide, int room);
    void buildNarrow();
    void buildNarrowPage();
    bool hasNarrowPage() const;
    void buildWide();
    void followJobs();
    void placeSheet(DoneSheet* sheet);
    bool barHasContent() const;
    void reveal();

    ToolScaffoldOptions _options;
    ToolScaffoldServices _services;
    QPointer<QObject> _owner;
    Layout _layout = Layout::narrow;
    bool _built = false;
    bool _inFlow = false;
    DoneScope* _scope = nullptr;
    QVBoxLayout* _body = nullptr;
    QPointer<DoneSheet> _sheet;
    // The sheet last put into the frame, taken back before the frame goes.
    QPointer<DoneSheet> _placed;
    QPointer<QScrollArea> _flowScroll;
    QString _revealKey;
    int _inset = -1;
    QWidget* _frame = nullptr;
    QWidget* _bar = nullptr;
    QWidget* _options_ = nullptr;
    JobProgressPanel* _progress = nullptr;
};

} // namespace orvel
