#pragma once
// The preflight gate: before heavy work, a job asks once per input file
// whether to go on with a very large input or with too little free space.
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

enum class PreflightKind { veryLarge, lowSpace };
enum class PreflightAnswer { proceed, cancel, clearTemp };
QString toString(PreflightKind kind);
QString toString(PreflightAnswer answer);

struct PreflightProblem {
    PreflightKind kind = PreflightKind::veryLarge;
    qint64 needed = 0;
    qint64 available = 0;
};

class Preflight {
public:
    static constexpr qint64 maxFileBytes = 314572800;
    static constexpr qint64 maxPages = 1000;
    static constexpr qint64 maxPixels = 60000000;

    using FreeBytes = std::function<QCoro::Task<std::optional<qint64>>()>;
    using Ask = std::function<QCoro::Task<PreflightAnswer>(PreflightProblem)>;

    explicit Preflight(FreeBytes freeBytes);

    // Shows the question; set by the job events host while it is on screen.
    Ask ask;

    // A new gate with its own set of accepted files, for the job whose token
    // is given: a cancelled job is not asked about.
    PreflightGate gate(std::shared_ptr<CancelToken> token = {});

    JobTask<void> check(QStringList files, std::shared_ptr<QSet<QString>> accepted, CountQuery pageCount,
                        CountQuery pixelCount, std::shared_ptr<CancelToken> token = {});

private:
    FreeBytes _freeBytes;
};

} // namespace orvel
