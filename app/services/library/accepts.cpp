/*
 * Builds predicates that judge a path by its extension alone; the file is not opened.
 */
#include "services/library/accepts.h"

#include "core/document_type.h"

namespace orvel {

Accepts Accepts::image()
{
    return {[](const QString& p) { return isImageExtension(fileExtensionOf(p)); }};
}

Accepts Accepts::pdf()
{
    return {[](const QString& p) { return fileExtensionOf(p) == QLatin1String(".pdf"); }};
}

Accepts Accepts::pdfOrImage()
{
    return {[](const QString& p) { return pdf()(p) || image()(p); }};
}

Accepts Accepts::office(const QString& extension)
{
    // The extension is captured by value because the predicate outlives this call's argument.
    return {[extension](const QString& p) { return fileExtensionOf(p) == extension; }};
}

} // namespace orvel
