#pragma once
// The six groups the tools are listed under, in declaration order.
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

enum class ToolCategory {
    pdf,
    sign,
    scan,
    images,
    convert,
    security,
};

QString toString(ToolCategory category);
std::optional<ToolCategory> toolCategoryFromString(const QString& name);

// The category's icon: a Material icon name, rounded style.
QString toolCategoryIcon(ToolCategory category);

// The category's label in the catalogue's language; "PDF" in every language.
QString toolCategoryLabel(ToolCategory category, const AppLocalizations& l10n);

// The categories, in declaration order, that hold at least one tool this
// platform offers.
QList<ToolCategory> offeredToolCategories();

} // namespace orvel
