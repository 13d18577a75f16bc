/*
 * Builds the text of an office preview error. The cause is turned into text once, at construction,
 * and toString merely joins that text to the problem's name, so reading the message later rethrows
 * nothing.
 */
#include "services/office/office_preview_exception.h"

namespace orvel {

QString toString(OfficePreviewProblem problem)
{
    switch (problem) {
    case OfficePreviewProblem::encrypted: return QStringLiteral("OfficePreviewProblem.encrypted");
    case OfficePreviewProblem::corrupt: return QStringLiteral("OfficePreviewProblem.corrupt");
    case OfficePreviewProblem::failed: return QStringLiteral("OfficePreviewProblem.failed");
    case OfficePreviewProblem::tooLarge: return QStringLiteral("OfficePreviewProblem.tooLarge");
    }
    return {};
}

namespace {

// An exception_ptr can be examined only by rethrowing it. OrvelError is caught first so that its
// own message() is used instead of what(). A null cause gives no text, and toString then leaves
// out the colon: "OfficePreviewException(OfficePreviewProblem.corrupt)".
std::optional<QString> textOfCause(std::exception_ptr cause)
{
    if (!cause) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(cause);
    } catch (const OrvelError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

OfficePreviewException::OfficePreviewException(OfficePreviewProblem problem, std::exception_ptr cause)
    : _problem(problem), _cause(cause), _causeText(textOfCause(cause))
{
}

// Here cause() stays null although causeText() is set, so callers must not take a null cause for a
// missing explanation.
OfficePreviewException::OfficePreviewException(OfficePreviewProblem problem, QString causeText)
    : _problem(problem), _causeText(std::move(causeText))
{
}

QString OfficePreviewException::toString() const
{
    QString text = QStringLiteral("OfficePreviewException(") + orvel::toString(_problem);
    if (_causeText) {
        text += QStringLiteral(": ") + *_causeText;
    }
    return text + QLatin1Char(')');
}

} // namespace orvel
