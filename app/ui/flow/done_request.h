#pragma once
// One finished result for the done sheet: its output files in the tool's
// order, conversion warnings, a heading, a line from the tool, the base name
// of a ZIP of all outputs and what "Do another" does. Identified by key():
// two requests with the same output paths are the same result.
#include "sheaf/types/pdf_values.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

struct DoneRequest {
    QStringList outputs;
    QList<sheaf::PdfConversionWarning> warnings;
    std::optional<QString> title;
    std::optional<QString> message;
    std::optional<QString> zipName;
    std::function<void()> onAnother;
    // Whether the sheet offers the follow-up tools of the outputs' kind.
    bool nextTools = true;

    QString key() const { return outputs.join(QLatin1Char('|')); }
};

} // namespace orvel
