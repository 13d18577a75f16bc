#pragma once
// ToolResult: what one run of a tool gives back, a plain value made once when
// its run ends: the new files, the text shown with them (and kept as the
// job's summary), what the done sheet's heads-up tells, and for a tool that
// changes a file's size its sizes before and after.
#include "models/size_change.h"
#include "services/jobs/job_context.h"

#include <QList>
#include <QStringList>

#include <optional>

#include "sheaf/types/pdf_values.h"

namespace orvel {

struct ToolResult {
    QStringList files;
    // In the catalogue it is given; none: no summary.
    JobPhrase summary;
    QList<sheaf::PdfConversionWarning> warnings;
    std::optional<SizeChange> sizeChange;
};

} // namespace orvel
