#include "services/doc_edit/odt_flow.h"

#include "services/doc_edit/doc_edit_exception.h"

namespace orvel {

QList<EditableParagraph> odtParagraphs(const QByteArray&)
{
    throw DocEditException(DocEditCode::unsupported, QStringLiteral("ODT editing is not available yet"));
}

QByteArray odtSave(const QByteArray&, const QList<EditableParagraph>&)
{
    throw DocEditException(DocEditCode::unsupported, QStringLiteral("ODT editing is not available yet"));
}

} // namespace orvel
