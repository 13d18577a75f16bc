#pragma once
// The one error of every edit session (flow and sheet). Screens pick their
// message by code alone; detail is for the log.
//
// changedOnDisk: the file was changed by someone else since it was opened, so
// saving over it would throw their changes away (save as a new file or reload
// instead). truncated: the reader kept only the start of the file, so saving
// over it would delete the rest (save as a new file instead). Neither code is
// raised by a reader. formulaCell: a sheet cell edit aimed at a formula cell,
// which typing never changes.
#include "core/orvel_error.h"

#include <QString>

#include <optional>

namespace orvel {

enum class DocEditCode { unsupported, corrupt, encrypted, tooLarge, changedOnDisk, truncated, formulaCell };

QString toString(DocEditCode code); // "corrupt"
std::optional<DocEditCode> docEditCodeFromString(const QString& name);

class DocEditException : public OrvelError {
public:
    explicit DocEditException(DocEditCode code, std::optional<QString> detail = std::nullopt);

    DocEditCode code() const { return _code; }
    const std::optional<QString>& detail() const { return _detail; }

    // "DocEditException(corrupt: no w:body)", or "DocEditException(tooLarge)".
    QString toString() const;
    QString message() const override { return toString(); }

    void raise() const override { throw *this; }
    DocEditException* clone() const override { return new DocEditException(*this); }

private:
    DocEditCode _code;
    std::optional<QString> _detail;
};

} // namespace orvel
