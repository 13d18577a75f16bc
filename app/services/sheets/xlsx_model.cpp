#include "services/sheets/xlsx_model.h"

namespace orvel {

std::optional<QString> XAttrs::value(const QString& name) const
{
    for (const auto& [key, value] : _items) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

void XAttrs::set(const QString& name, const QString& value)
{
    for (auto& item : _items) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    _items.append({name, value});
}

void XAttrs::remove(const QString& name)
{
    _items.removeIf([&](const auto& item) { return item.first == name; });
}

bool XSheet::hasFormulas() const
{
    for (const auto& [index, row] : rows) {
        for (const auto& [col, cell] : row.cells) {
            if (cell.formula) {
                return true;
            }
        }
    }
    return false;
}

} // namespace orvel
