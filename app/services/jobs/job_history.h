#pragma once
// The saved job history: the manager's job list in the preference
// "job_history_v1", active jobs and the 50 newest finished ones. Saves are
// coalesced (one write per event-loop turn) and wait for the first load;
// loading marks stored active jobs interrupted and has their partial outputs
// deleted. A history that cannot be read is set aside under
// "job_history_v1.damaged" before the next save replaces it.
// Main thread only; the job list belongs to the manager.
#include "core/latch.h"
#include "services/jobs/job.h"
#include "core/latch.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvel {

class PreferenceStore;
class JobStorage;

class JobHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int maxFinishedKept = 50;
    static constexpr const char* historyKey = "job_history_v1";
    static constexpr const char* damagedHistoryKey = "job_history_v1.damaged";

    struct Hooks {
        // Partial outputs of interrupted jobs, to delete.
        std::function<void(QStringList)> deletePartials;
        // Stored jobs were added to the list.
        std::function<void()> loaded;
    };

    JobHistory(PreferenceStore* preferences, QList<std::shared_ptr<Job>>* jobs, Hooks hooks, QObject* parent = nullptr);

    void setStorage(JobStorage* storage) { _storage = storage; }

    Latch& holdUntilLoaded();
    QCoro::Task<void> load();
    void requestSave();
    // Resolves once the pending save (if any) has been written.
    QCoro::Task<void> flush();
    bool notSaved() const { return _notSaved; }

signals:
    void notSavedChanged();

private:
    QCoro::Task<void> deferredSave();
    QCoro::Task<void> write();
    QCoro::Task<void> read();
    QCoro::Task<void> setAside(QString text);

    PreferenceStore* _preferences;
    QList<std::shared_ptr<Job>>* _jobs;
    Hooks _hooks;
    JobStorage* _storage = nullptr;
    bool _loadingStarted = false;
    bool _savePending = false;
    bool _notSaved = false;
    std::unique_ptr<Latch> _hold;
    std::shared_ptr<Latch> _saveDone;
};

} // namespace orvel
