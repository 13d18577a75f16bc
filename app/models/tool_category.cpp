#include "models/tool_category.h"

#include "models/app_tool.h"

#include "l10n/app_localizations.h"

#include <algorithm>
#include <array>

namespace orvel {

namespace {

constexpr std::array<const char*, 6> categoryNames = {"pdf", "sign", "scan", "images", "convert", "security"};
constexpr std::array<const char*, 6> categoryIcons = {
    "picture_as_pdf", "draw", "document_scanner", "image", "sync_alt", "shield",
};

} // namespace

QString toString(ToolCategory category)
{
    const auto index = static_cast<std::size_t>(category);
    return index < categoryNames.size() ? QString::fromLatin1(categoryNames[index]) : QString();
}

std::optional<ToolCategory> toolCategoryFromString(const QString& name)
{
    for (std::size_t i = 0; i < categoryNames.size(); ++i) {
        if (name == QLatin1String(categoryNames[i])) {
            return static_cast<ToolCategory>(i);
        }
    }
    return std::nullopt;
}

QString toolCategoryIcon(ToolCategory category)
{
    const auto index = static_cast<std::size_t>(category);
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
    return {};
}

QList<ToolCategory> offeredToolCategories()
{
    const QList<AppTool> offered = availableFrom();
    QList<ToolCategory> categories;
    for (std::size_t i = 0; i < categoryNames.size(); ++i) {
        const auto category = static_cast<ToolCategory>(i);
        const bool holdsOne = std::any_of(offered.begin(), offered.end(),
                                          [&](const AppTool& tool) { return tool.category == category; });
        if (holdsOne) {
            categories.append(category);
        }
    }
    return categories;
}

} // namespace orvel
