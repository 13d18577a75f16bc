/*
 * Ties each tool category to its name, icon and label, and works out which categories have a tool
 * to show. The name table serves conversion both ways and is also what offeredToolCategories
 * walks, so a category without an entry there would not be listed.
 */
#include "models/tool_category.h"

#include "core/enum_names.h"
#include "models/app_tool.h"

#include "l10n/app_localizations.h"

#include <algorithm>
#include <array>

namespace orvel {

namespace {

constexpr auto categoryNames = enumNames<ToolCategory>({
    {ToolCategory::pdf, "pdf"}, {ToolCategory::sign, "sign"}, {ToolCategory::scan, "scan"},
    {ToolCategory::images, "images"}, {ToolCategory::convert, "convert"}, {ToolCategory::security, "security"},
});
// Indexed by the numeric value of the category, so the order has to match the enum: images has
// value 3 and gets "image".
constexpr std::array<const char*, 6> categoryIcons = {
    "picture_as_pdf", "draw", "document_scanner", "image", "sync_alt", "shield",
};

} // namespace

QString toString(ToolCategory category)
{
    return categoryNames.toString(category);
}

std::optional<ToolCategory> toolCategoryFromString(const QString& name)
{
    return categoryNames.fromString(name);
}

QString toolCategoryIcon(ToolCategory category)
{
    const auto index = static_cast<std::size_t>(category);
    // A value beyond the array gives an empty string instead of reading past its end.
    return index < categoryIcons.size() ? QString::fromLatin1(categoryIcons[index]) : QString();
}

QString toolCategoryLabel(ToolCategory category, const AppLocalizations& l10n)
{
    switch (category) {
    case ToolCategory::pdf:
        return QStringLiteral("PDF");
    case ToolCategory::sign:
        return l10n.modelCategorySign();
    case ToolCategory::scan:
        return l10n.modelCategoryScan();
    case ToolCategory::images:
        return l10n.modelCategoryImages();
    case ToolCategory::convert:
        return l10n.modelCategoryConvert();
    case ToolCategory::security:
        return l10n.modelCategorySecurity();
    }
    // Reached only by a value that is none of the enumerators, since each case above returns.
    return {};
}

QList<ToolCategory> offeredToolCategories()
{
    const QList<AppTool> offered = availableFrom();
    QList<ToolCategory> categories;
    // Walking the table rather than the offered tools lists a category once, however many tools it
    // holds.
    for (const EnumName<ToolCategory>& entry : categoryNames.table()) {
        const ToolCategory category = entry.value;
        const bool holdsOne = std::any_of(offered.begin(), offered.end(),
                                          [&](const AppTool& tool) { return tool.category == category; });
        if (holdsOne) {
            categories.append(category);
        }
    }
    return categories;
}

} // namespace orvel
