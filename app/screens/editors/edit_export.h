#pragma once
// Which files the in-app editors open, which can become a PDF, and the
// conversion itself: office packages through the PDF engine, ODT and RTF
// through their parsed text, plain text formats through the text-to-PDF
// writer.
#include "core/document_type.h"
#include "services/jobs/job_context.h"

#include <QString>

namespace orvel {

class AppServices;

bool canQuickEdit(DocumentType type);
bool canExportPdf(DocumentType type);

// The new PDF of file, made for job; refuses other types with an AppException.
JobTask<QString> exportToPdf(AppServices* services, QString file, JobContext job);

} // namespace orvel
