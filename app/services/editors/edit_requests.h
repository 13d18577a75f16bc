#pragma once
// The requests of the editors' runs and what each gives: plain values. The
// save flow builds a SaveEditRequest once the user has answered the save
// sheet, with the session's writer taken then (so the run needs neither the
// editor nor its session), and a CopySavedRequest for the copy of a new file
// to a place the user picks; the edit-as-PDF sheet builds an
// ExportEditRequest for the file it shows. The runners are in
// edit_runners.h. The requests are the home of the runs' rules: which files
// become a PDF, how a new file and its copy are named.
#include "core/document_type.h"
#include "services/office/edit_writer.h"
#include "services/platform/incoming_view_service.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

#include "sheaf/types/pdf_values.h"

namespace orvel {

// Which files can become a PDF: the office packages through the PDF engine,
// ODT and RTF through their parsed text, plain text formats through the
// text-to-PDF writer.
struct ExportEditRequest {
    QString file;

    static bool canExport(DocumentType type);
};

struct ExportEditResult {
    // A new library file, named after the request's file.
    QString pdf;
    // The office conversion's warnings (none for the text conversions).
    QList<sheaf::PdfConversionWarning> warnings;
    // The made PDF's page count and size; none when it could not be read back.
    std::optional<int> pageCount;
    qint64 bytes = 0;
};

enum class SaveTarget { newFile, overFile, original };

struct SaveEditRequest {
    // The file the editor opened: a library file, or Orvel's copy of a file
    // handed in from outside.
    QString file;
    SaveTarget target = SaveTarget::newFile;
    // newFile: the new file's name without its extension; blank: the opened
    // file's.
    QString name;
    // newFile: a PDF of the edited document instead of the file's own format.
    bool asPdf = false;
    // The session's save, taken when the request was built.
    EditWriter write;

    // The new file's name without its extension.
    QString baseName() const;
    // The name a new file is made under in the library: the base name and the
    // opened file's extension (the PDF takes its name from it too).
    QString newFileName() const;
    // The name offered at the place a new file's copy goes to.
    QString copyName() const;
};

struct SaveEditResult {
    // The file written: the opened one (overFile, original) or a new library
    // file.
    QString file;
    bool inPlace = false;
    // original: the edits reached the original; otherwise why not (the
    // edits are in Orvel's copy, and the original stays as it was).
    bool wroteBack = false;
    std::optional<WriteBackResult> writeBackFailure;
};

// A copy of a saved file to a place the user picks, offered under name.
struct CopySavedRequest {
    QString file;
    QString name;
};

struct CopySavedResult {
    // The place the copy went to; none when the user closed the picker.
    std::optional<QString> place;
    // Why the copy failed (a cancellation is no failure); the saved file stays.
    std::exception_ptr failure;
};

} // namespace orvel
