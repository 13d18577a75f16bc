#pragma once
// Which tools the user runs and how recently, kept under "tool_usage_v1" as
// {"compressPdf": [score, lastUsedMs], ...}. Each use adds one point; scores
// lose half their weight every 14 days; at most 30 tools are kept. Saves run
// one after another on the service's own queue, each writing the ranking as
// it is when the save starts, so the last save always holds the newest
// counts. No failure reaches the caller (the ranking is advisory). Emits
// changed() after every load and record. Main thread only.
#include "models/tool_id.h"
#include "core/mutation_queue.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace orvel {

class PreferenceStore;

class ToolUsageService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "tool_usage_v1";
    static constexpr qint64 halfLifeMs = 1209600000LL; // 14 days
    static constexpr int maxTools = 30;
    static constexpr int maxRecent = 6;

    // clock: milliseconds since the epoch; the system clock when empty.
    explicit ToolUsageService(PreferenceStore* preferences, std::function<qint64()> clock = {});

    // Reads the stored ranking once per process; a use recorded before the
    // load finished wins over the stored entry of its tool.
    QCoro::Task<void> load();
    bool loaded() const { return _loaded; }

    // Counts one use now, prunes to 30 tools, notifies and queues a save
    // (held until the load, so an early use never overwrites the stored
    // ranking).
    void record(ToolId tool);

    // The six most recently used tools this platform offers, newest first.
    QList<ToolId> recent() const;
    // The tools to offer when there is no history.
    static QList<ToolId> shownDefaults();

    // A use's weight at nowMs (a use in the future counts as age 0).
    static double decayed(double score, qint64 lastUsedMs, qint64 nowMs);
    // The stored score of tool, if any (tests and the command screen).
    std::optional<double> scoreOf(ToolId tool) const;
    int size() const { return int(_uses.size()); }

    // Completes when every save queued so far has ended.
    QCoro::Task<void> saved();

signals:
    void changed();

private:
    struct Use {
        ToolId tool;
        double score = 0;
        qint64 lastUsedMs = 0;
    };

    qint64 now() const;
    Use* find(ToolId tool);
    void readStored();
    void queueSave();
    // The JSON text of the ranking, tools in the map's order.
    QString encoded() const;
    static QCoro::Task<void> saveIfAlive(QPointer<ToolUsageService> self);

    PreferenceStore* _preferences;
    std::function<qint64()> _clock;
    std::vector<Use> _uses; // insertion order
    bool _loaded = false;
    bool _loading = false;
    bool _saveAfterLoad = false;
    MutationQueue _saves;
};

} // namespace orvel
