#pragma once
// The screen's own queued or running job: its label, percent, a progress bar,
// the elapsed time and a cancel button. Hidden when there is none, or while a
// running job is younger than 400 ms (short jobs never flash a panel).
// Follows the manager's change notices and a 500 ms tick.
#include <QPointer>
#include <QWidget>

#include <memory>

class QTimer;

namespace orvel {

class JobManager;
struct Job;

class JobProgressPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int showAfterMs = 400;
    static constexpr int tickMs = 500;

    JobProgressPanel(JobManager* jobs, QObject* owner, QWidget* parent = nullptr);

    // What the panel shows now; empty when hidden.
    std::shared_ptr<const Job> shownJob() const { return _job; }
    QString label() const { return _label; }
    QString percentText() const { return _percent; }
    QString elapsedText() const { return _elapsed; }
    // 0..1, or negative for an indeterminate bar.
    double barValue() const { return _bar; }
    void cancel();
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF cancelRect() const;
    QPointer<JobManager> _jobs;
    QPointer<QObject> _owner;
    QTimer* _tick;
    std::shared_ptr<const Job> _job;
    QString _label, _percent, _elapsed, _cancelText;
    double _bar = 0;
    int _frame = 0;
};

} // namespace orvel
