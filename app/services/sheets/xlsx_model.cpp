/*
 * Keeps attribute lists copy-on-write: reads go through items(), which allocates nothing, and
 * changes go through writable(), which creates or detaches the list first.
 */
#include "services/sheets/xlsx_model.h"

namespace orvel {

const XAttrs::Items& XAttrs::items() const
{
    // Static because callers get a reference that must outlive this call.
    static const Items none;
    return _d ? _d->items : none;
}

XAttrs::Items& XAttrs::writable()
{
    if (!_d) {
        _d = new Data;
    }
    return _d->items; // detaches a shared list
}

void XAttrs::append(QString name, QString value)
{
    // Duplicates are not checked: value() and set() then see the first, remove() drops all.
    writable().append({std::move(name), std::move(value)});
}

std::optional<QString> XAttrs::value(const QString& name) const
{
    for (const auto& [key, value] : items()) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

void XAttrs::set(const QString& name, const QString& value)
{
    Items& list = writable();
    for (auto& item : list) {
        if (item.first == name) {
            item.second = value;
            return;
        }
    }
    list.append({name, value});
}

void XAttrs::remove(const QString& name)
{
    // Looking first avoids detaching a shared list when the name is absent.
    if (value(name)) {
        writable().removeIf([&](const auto& item) { return item.first == name; });
    }
}

bool XSheet::hasFormulas() const
{
    for (const auto& [index, row] : rows) {
        for (const auto& [col, cell] : row.cells) {
            // Tests presence, not text, so a shared formula's follower counts too.
            if (cell.formula) {
                return true;
            }
        }
    }
    return false;
}

} // namespace orvel
