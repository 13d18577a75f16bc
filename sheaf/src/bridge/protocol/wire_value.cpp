/*
 * Keeps a map's fields in a plain vector searched from the front, which preserves insertion order
 * and makes each lookup cost time in proportion to the field count.
 */
#include "bridge/protocol/wire_value.h"

namespace sheaf {

// Going through set() collapses repeated keys: a=1, b=2, a=3 becomes a=3, b=2.
WireMap::WireMap(std::initializer_list<WireField> fields)
{
    for (const auto& field : fields) {
        set(field.key, field.value);
    }
}

WireMap& WireMap::set(const QString& key, WireValue value)
{
    for (auto& field : _fields) {
        if (field.key == key) {
            field.value = std::move(value);
            return *this;
        }
    }
    _fields.push_back(WireField{key, std::move(value)});
    return *this;
}

WireMap& WireMap::append(const QString& key, WireValue value)
{
    _fields.push_back(WireField{key, std::move(value)});
    return *this;
}

// The first match wins if append() stored a key twice. The pointer refers into the vector, so
// adding a field may invalidate it.
const WireValue* WireMap::find(const QString& key) const
{
    for (const auto& field : _fields) {
        if (field.key == key) {
            return &field.value;
        }
    }
    return nullptr;
}

QStringList WireMap::keys() const
{
    QStringList out;
    for (const auto& field : _fields) {
        out << field.key;
    }
    return out;
}

// Order counts: the same fields in another order are unequal.
bool WireMap::operator==(const WireMap& other) const
{
    return _fields == other._fields;
}

QString WireValue::kindName() const
{
    // Must follow the order of the alternatives in WireValue::Storage.
    static const char* const names[] = {"null", "integer", "double", "boolean", "string", "bytes", "integer list",
        "double list", "string list", "byte array list", "map list", "map"};
    return QString::fromLatin1(names[_v.index()]);
}

} // namespace sheaf
