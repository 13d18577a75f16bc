#pragma once
// The requests of the text-to-PDF tool: plain values built once when a run is
// submitted and handed to its runners (text_to_pdf_runners.h), which know no
// window. Reading a text file into the tool, and making the PDF of a text.
#include "services/pdf_writers/text_pdf_service.h"

#include <QString>

namespace orvel {

struct TextFileRequest {
    QString file;

    // The name an opened file gives the PDF: the file's name before its last
    // dot (a name that starts with its only dot keeps it).
    static QString nameOf(const QString& file);
};

struct TextFileResult {
    // Without a byte-order mark; malformed UTF-8 as replacement characters.
    QString text;
    // nameOf the file.
    QString name;
};

struct TextToPdfRequest {
    QString text;
    // The file name without extension and the PDF's title.
    QString name;
    TextPdfOptions options;
};

} // namespace orvel
