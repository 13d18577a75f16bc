#pragma once
// MarkupSidecar: the hidden companions that keep an annotated PDF (the
// output) editable, beside it in its folder: "." + name + ".markup.json"
// (the markup JSON with the output's size and time stamp),
// "." + name + ".markup-source.pdf" (the PDF the marks were drawn on) and
// the folder "." + name + ".markup-images" (the pictures the marks use).
// The only code that names, writes and reads them. A sidecar whose stamp no
// longer matches its output (something else rewrote it) is stale and loads
// as nothing. Picture names come from the JSON reader, which accepts plain
// file names only, so no sidecar can make the writer read or write outside
// its folders. Main thread only.
#include "services/jobs/job_task.h"
#include "services/markup/markup_session.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvel {

struct MarkupSidecarData {
    QString source;
    std::shared_ptr<MarkupSession> session;
};

class MarkupSidecar {
public:
    static QString jsonFor(const QString& output);
    static QString sourceFor(const QString& output);
    static QString imagesFor(const QString& output);

    // Caps of the markup JSON, twice what a heavily inked document writes
    // (100 pages of 20 strokes of 250 points: 20 MB, a million values, some
    // 90 MB once parsed); a file beyond them is damaged.
    static constexpr qint64 maxJsonBytes = 40ll * 1024 * 1024;
    static constexpr qsizetype maxJsonValues = 2'000'000;

    // None when the output has no usable sidecar (missing companions,
    // damaged, refused or oversized JSON, stale stamp); a damaged JSON is set
    // aside as its name + ".damaged" so the next save starts clean. Read
    // errors and JSON that is not UTF-8 are raised.
    static JobTask<std::optional<MarkupSidecarData>> load(QString output);
    // Writes the source copy, the pictures and, last, the JSON.
    static JobTask<void> save(QString output, std::shared_ptr<MarkupSession> session, QString source);
    static JobTask<void> relocate(QString oldOutput, QString newOutput);
    static JobTask<void> remove(QString output); // the design's `delete`

    // The same moves and deletion, synchronously, for the library's hooks.
    // The moves are all or nothing: when one fails, those done are undone
    // and the FileSystemError propagates.
    static void relocateNow(const QString& oldOutput, const QString& newOutput);
    static void removeNow(const QString& output);

    // The output's stamp: {"size": bytes, "modified": ms since 1970 UTC}.
    static std::optional<OrderedJson> stampOf(const QString& output);
};

JobTask<void> deleteDirQuietly(QString folder);

} // namespace orvel
