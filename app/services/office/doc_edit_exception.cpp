#include "services/office/doc_edit_exception.h"

#include <array>

namespace orvel {

namespace {
constexpr std::array<const char*, 7> codeNames{"unsupported", "corrupt",       "encrypted",  "tooLarge",
                                               "changedOnDisk", "truncated", "formulaCell"};
} // namespace

QString toString(DocEditCode code)
{
    return QLatin1String(codeNames.at(std::size_t(code)));
}

std::optional<DocEditCode> docEditCodeFromString(const QString& name)
{
    for (std::size_t i = 0; i < codeNames.size(); ++i) {
        if (name == QLatin1String(codeNames[i])) {
            return DocEditCode(i);
        }
    }
    return std::nullopt;
}

DocEditException::DocEditException(DocEditCode code, std::optional<QString> detail)
    : _code(code), _detail(std::move(detail))
{
}

QString DocEditException::toString() const
{
    QString text = QStringLiteral("DocEditException(") + orvel::toString(_code);
    if (_detail) {
        text += QStringLiteral(": ") + *_detail;
    }
    return text + QLatin1Char(')');
}

} // namespace orvel
