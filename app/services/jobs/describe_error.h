#pragma once
// The one sentence shown to the user for any error, in the language on
// screen (currentL10n). Never fails: every object gets a text.
//
// In order: an AppException gives its message, an AuthFailure its own text, a
// PdfCancelled the cancellation text, any other PdfError the engine text with
// its message, a file-system error the file text, anything else the generic
// text. Whether an error is shown at all (a cancellation never is) is the
// caller's decision.
#include <QString>

#include <exception>

namespace orvel {

class AppLocalizations;

QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);
QString describeError(const std::exception& error, const AppLocalizations& l10n);

} // namespace orvel
