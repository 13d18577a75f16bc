#pragma once
// The screen at the root of the workspace. The left column scrolls: the drop
// prompt with "Open file…", the recent files of the library (the 30 newest)
// as a grid of cards with first-page previews or as a plain list, and a note
// when there are none. The right column is a 320-wide side panel with the
// quick actions computed from those files and the job manager's latest jobs;
// it folds away while the home is narrower than panelShownFrom.
// Every library change (and every finished job, whose outputs land in the
// library) starts a new load; loads may overlap and only the one started
// last publishes. The home stores nothing of its own. Main thread only.
#include "screens/home/quick_actions.h"
#include "services/jobs/job.h"
#include "services/library/storage_service.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

class AppServices;
class HomePreviewCache;
class JobManager;

// The key label under the "Open another file" card.
QString desktopShortcutLabel();

// The jobs the side panel lists: the newest four, newest first.
QList<std::shared_ptr<const Job>> homeTaskJobs(const QList<std::shared_ptr<const Job>>& jobs);

class DesktopHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int recentCount = 30;
    static constexpr int panelWidth = 320;
    // Narrower than this, the side panel folds away and the column takes the
    // whole width (a small window would leave the recent files too little).
    static constexpr int panelShownFrom = 800;

    using RecentLister = std::function<QCoro::Task<QList<LibraryFile>>()>;

    explicit DesktopHome(QWidget* parent = nullptr);

    // Nothing until the first load ended; then the loaded list.
    const std::optional<QList<LibraryFile>>& recentFiles() const { return _recent; }
    const QList<QuickAction>& quickActions() const { return _actions; }
    bool gridMode() const { return _grid; }
    void setGridMode(bool grid);
    int loadGeneration() const { return _generation; }
    QScrollArea* scrollArea() const { return _scroll; }

    // Starts a load (the home starts its first when first shown); the
    // listing comes from the library unless replaced.
    void load();
    void setRecentLister(RecentLister lister) { _lister = std::move(lister); }

    // The number of columns of the recent grid at a width.
    static int gridColumnsFor(int width);

signals:
    // After every rebuild of the shown content.
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void rebuild();
    void rebuildPanel();
    void openFromDevice();
    void launch(const QuickAction& action);

    AppServices* _services = nullptr;
    HomePreviewCache* _previews = nullptr;
    RecentLister _lister;
    std::optional<QList<LibraryFile>> _recent;
    QList<QuickAction> _actions;
    bool _grid = true;
    int _generation = 0;
    int _doneJobs = -1;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _body = nullptr;
    QWidget* _header = nullptr;
    QWidget* _panel = nullptr;
    QVBoxLayout* _panelColumn = nullptr;
};

} // namespace orvel
