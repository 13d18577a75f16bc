/*
 * Turns edit error codes into names and back through one shared table, and builds the error's text
 * from the code's name and the optional detail.
 */
#include "services/office/doc_edit_exception.h"

#include "core/enum_names.h"

#include <array>

namespace orvel {

namespace {
constexpr auto codeNames = enumNames<DocEditCode>({
    {DocEditCode::unsupported, "unsupported"}, {DocEditCode::corrupt, "corrupt"}, {DocEditCode::encrypted, "encrypted"},
    {DocEditCode::tooLarge, "tooLarge"}, {DocEditCode::changedOnDisk, "changedOnDisk"},
    {DocEditCode::truncated, "truncated"}, {DocEditCode::formulaCell, "formulaCell"},
});
} // namespace

QString toString(DocEditCode code)
{
    return codeNames.toString(code);
}

std::optional<DocEditCode> docEditCodeFromString(const QString& name)
{
    return codeNames.fromString(name);
}

DocEditException::DocEditException(DocEditCode code, std::optional<QString> detail)
    : _code(code), _detail(std::move(detail))
{
}

QString DocEditException::toString() const
{
    // The orvel:: is needed, since this member hides the free toString. A detail that is present
    // but empty still prints its separator: "DocEditException(corrupt: )".
    QString text = QStringLiteral("DocEditException(") + orvel::toString(_code);
    if (_detail) {
        text += QStringLiteral(": ") + *_detail;
    }
    return text + QLatin1Char(')');
}

} // namespace orvel
