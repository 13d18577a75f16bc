#pragma once
// The office readers' file loaders in a background worker; a loader's error
// completes the task. Kept apart from the readers so these stay plain
// functions of bytes (the fuzz targets build them without the job system).
#include "services/office/flow_document.h"
#include "services/office/spreadsheet_document.h"
#include "services/office/text_document.h"

#include <QCoroTask>
#include <QString>

namespace orvel {

QCoro::Task<FlowDocument> loadFlowDocumentInIsolate(QString path);
QCoro::Task<SlideDeck> loadSlideDeckInIsolate(QString path);
QCoro::Task<SpreadsheetDocument> loadSpreadsheetInIsolate(QString path);
QCoro::Task<TextDocument> loadTextDocument(QString path);

} // namespace orvel
