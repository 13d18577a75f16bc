#include "services/doc_edit/editable_paragraph.h"

#include <array>

namespace orvel {

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> fromName(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i])) {
            return Enum(i);
        }
    }
    return std::nullopt;
}

constexpr std::array<const char*, 4> styleNames{"title", "heading1", "heading2", "body"};
constexpr std::array<const char*, 4> alignNames{"start", "center", "end", "justify"};
constexpr std::array<const char*, 3> lockNames{"drawing", "field", "revision"};

} // namespace

QString toString(ParaStyle style)
{
    return QLatin1String(styleNames.at(std::size_t(style)));
}

QString toString(ParaAlign align)
{
    return QLatin1String(alignNames.at(std::size_t(align)));
}

QString toString(ParaLock lock)
{
    return QLatin1String(lockNames.at(std::size_t(lock)));
}

std::optional<ParaStyle> paraStyleFromString(const QString& name)
{
    return fromName<ParaStyle>(styleNames, name);
}

std::optional<ParaAlign> paraAlignFromString(const QString& name)
{
    return fromName<ParaAlign>(alignNames, name);
}

std::optional<ParaLock> paraLockFromString(const QString& name)
{
    return fromName<ParaLock>(lockNames, name);
}

EditableParagraph EditableParagraph::copyWith(const ParagraphChanges& changes) const
{
    EditableParagraph copy = *this;
    if (changes.text) {
        copy.text = *changes.text;
    }
    if (changes.style) {
        copy.style = *changes.style;
    }
    if (changes.align) {
        copy.align = *changes.align;
    }
    if (changes.bold) {
        copy.bold = changes.bold;
    }
    if (changes.italic) {
        copy.italic = changes.italic;
    }
    if (changes.underline) {
        copy.underline = changes.underline;
    }
    if (changes.colorArgb) {
        copy.colorArgb = changes.colorArgb;
    }
    return copy;
}

} // namespace orvel
