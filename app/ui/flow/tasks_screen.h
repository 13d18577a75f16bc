#pragma once
// The task list ("/tasks"): every job the job manager holds, newest first.
// Queued and running jobs show their progress, elapsed time and "Cancel";
// finished ones their result: the outputs still on disk (open, share, move),
// the error, or the note that the app closed first. "Clear finished" drops
// every job that is neither queued nor running. Cards stand in 1, 2 (from
// 600 px) or 3 (from 1,300 px) columns. The screen reads everything from the
// manager at each build and rebuilds on its changes, and once a second while
// jobs are active so elapsed times move. The battery hint of platforms that
// pause background work is never shown on the desktop.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class JobManager;
class KitLabel;
class Route;
struct Job;

class TasksScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* routeName = "/tasks";

    explicit TasksScreen(QWidget* parent = nullptr);

    // A page route named "/tasks" showing a new TasksScreen.
    static Route* route();

    // Columns for the list's width; one when the workspace is hidden.
    static int columnsFor(int width, bool workspaceHidden = false);

    int columns() const { return _columns; }
    int builds() const { return _builds; }
    QPushButton* clearFinishedButton() const { return _clear; }
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    QWidget* card(const std::shared_ptr<const Job>& job);

    QPointer<JobManager> _jobs;
    QTimer _ticker;
    QPushButton* _clear = nullptr;
    KitLabel* _title = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    int _columns = 1;
    int _builds = 0;
};

} // namespace orvel
