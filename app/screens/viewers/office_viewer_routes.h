#pragma once
// The viewers of the office types: DOCX and PPTX through their PDF
// conversion, XLSX and ODS in the spreadsheet viewer, ODT and RTF in the
// flow reader, ODP in the slide deck. Each screen gets its loader as a
// parameter, so the screen itself knows nothing of the format.
#include "core/document_type.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// The screen of an office type; nullptr for any other type.
QWidget* officeViewerScreenFor(const QString& file, DocumentType type);

// Pushes (or with replace, puts in place of the current page) the office
// viewer of file; another type goes to the system's application.
QCoro::Task<void> openOfficeLikeDocument(QPointer<QWidget> context, QString file, DocumentType type,
                                         bool replace = false);

} // namespace orvel
