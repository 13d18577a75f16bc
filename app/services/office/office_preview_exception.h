#pragma once
// The one error of the office readers and the office preview service: the
// file is password protected, is no valid document of its format, or passed
// the format tests but cannot be shown (chiefly a size limit of a reader),
// or is more than a preview lays out (tooLarge: the preview service's bounds
// on what a package claims, on pages and on time).
#include "core/orvel_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace orvel {

enum class OfficePreviewProblem { encrypted, corrupt, failed, tooLarge };

QString toString(OfficePreviewProblem problem); // "OfficePreviewProblem.corrupt"

class OfficePreviewException : public OrvelError {
public:
    explicit OfficePreviewException(OfficePreviewProblem problem, std::exception_ptr cause = nullptr);
    // A cause known only by its text (libzip and XML parser errors).
    OfficePreviewException(OfficePreviewProblem problem, QString causeText);

    OfficePreviewProblem problem() const { return _problem; }
    std::exception_ptr cause() const { return _cause; }
    const std::optional<QString>& causeText() const { return _causeText; }

    // "OfficePreviewException(OfficePreviewProblem.failed: <cause>)".
    QString toString() const;
    QString message() const override { return toString(); }

    void raise() const override { throw *this; }
    OfficePreviewException* clone() const override { return new OfficePreviewException(*this); }

private:
    OfficePreviewProblem _problem;
    std::exception_ptr _cause;
    std::optional<QString> _causeText;
};

} // namespace orvel
