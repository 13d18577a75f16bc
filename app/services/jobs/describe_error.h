#pragma once
// The one sentence shown to the user for any error, in the language on
// screen (currentL10n). Never fails: every object gets a text.
//
// In order: an AppException gives its message, an AuthFailure its own text, a
// PdfCancelled the cancellation text, any other PdfError the text of what it
// means for the user (pdfFailureOf; the engine's own words stay in the log),
// a file-system error the file text, anything else the generic text. Whether
// an error is shown at all (a cancellation never is) is the caller's decision.
#include <QString>

#include <exception>

namespace sheaf {
class PdfError;
}

namespace orvel {

class AppLocalizations;

QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);
QString describeError(const std::exception& error, const AppLocalizations& l10n);

// What an engine failure means for the user. The engine reports in words
// only, so this reads them: its own "password required" and "invalid
// password", its "this PDF has no pages", its page time and memory budgets
// ("the page took longer than ...", "the document needs more than the
// engine's ..."), and the parser's complaints about a file it cannot make
// sense of.
enum class PdfFailure {
    passwordNeeded,
    wrongPassword,
    noPages,
    overBudget,
    damaged,
    fileAccess,
    other,
};
PdfFailure pdfFailureOf(const sheaf::PdfError& error);

// False where the same attempt cannot end otherwise: a refusal with a reason
// (AppException), a cancellation, a protected or damaged file.
bool retryCanHelp(std::exception_ptr error);

} // namespace orvel
