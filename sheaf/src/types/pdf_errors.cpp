/*
 * Builds error types on the standard exceptions: PdfError keeps its QString for toString() and
 * hands std::runtime_error a UTF-8 copy.
 */
#include "sheaf/types/pdf_errors.h"

namespace sheaf {

PdfError::PdfError(const QString& message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{
}

QString PdfError::toString() const
{
    return typeName() + QStringLiteral(": ") + _message;
}

PdfEngineError::PdfEngineError(const QString& message)
    : PdfError(message)
{
}

PdfCancelled::PdfCancelled()
    : PdfError(QStringLiteral("Operation cancelled"))
{
}

const PdfCancelled& PdfCancelled::instance()
{
    // Built on the first call, once even if threads race; later calls return the same object.
    static const PdfCancelled cancelled;
    return cancelled;
}

WireFormatError::WireFormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

StateError::StateError(const QString& message)
    : std::logic_error(message.toStdString())
{
}

} // namespace sheaf
