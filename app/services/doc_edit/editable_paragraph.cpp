#include "services/doc_edit/editable_paragraph.h"

#include "core/enum_names.h"

#include <array>

namespace orvel {

namespace {

constexpr auto styleNames = enumNames<ParaStyle>({
    {ParaStyle::title, "title"}, {ParaStyle::heading1, "heading1"}, {ParaStyle::heading2, "heading2"},
    {ParaStyle::body, "body"},
});
constexpr auto alignNames = enumNames<ParaAlign>({
    {ParaAlign::start, "start"}, {ParaAlign::center, "center"}, {ParaAlign::end, "end"},
    {ParaAlign::justify, "justify"},
});
constexpr auto lockNames = enumNames<ParaLock>({
    {ParaLock::drawing, "drawing"}, {ParaLock::field, "field"}, {ParaLock::revision, "revision"},
});

} // namespace

QString toString(ParaStyle style)
{
    return styleNames.toString(style);
}

QString toString(ParaAlign align)
{
    return alignNames.toString(align);
}

QString toString(ParaLock lock)
{
    return lockNames.toString(lock);
}

std::optional<ParaStyle> paraStyleFromString(const QString& name)
{
    return styleNames.fromString(name);
}

std::optional<ParaAlign> paraAlignFromString(const QString& name)
{
    return alignNames.fromString(name);
}

std::optional<ParaLock> paraLockFromString(const QString& name)
{
    return lockNames.fromString(name);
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
