#pragma once
// The values that travel in requests and answers: an ordered map of named,
// typed fields. Kinds follow the wire tags: integer, double, boolean, string,
// bytes, lists of integers, doubles, strings, byte arrays and maps, and a
// nested map (requests only). Null fields are left out when encoded.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace sheaf {

struct WireField;
class WireValue;

// Fields in insertion order. Setting an existing key replaces its value in
// place, as a decoder does with a later duplicate.
class WireMap {
public:
    WireMap() = default;
    WireMap(std::initializer_list<WireField> fields);
    // Defined below WireField: the field vector needs the complete type, and
    // clang instantiates its constexpr members where they are first named.
    WireMap(const WireMap& other);
    WireMap(WireMap&& other) noexcept;
    WireMap& operator=(const WireMap& other);
    WireMap& operator=(WireMap&& other) noexcept;
    ~WireMap();

    // Appends, or replaces the value of an existing key.
    WireMap& set(const QString& key, WireValue value);
    // Appends without looking for an existing key (for building requests).
    WireMap& append(const QString& key, WireValue value);
    // The value under key, or null when absent.
    const WireValue* find(const QString& key) const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    const std::vector<WireField>& fields() const { return _fields; }
    qsizetype size() const;
    bool isEmpty() const;
    QStringList keys() const;
    bool operator==(const WireMap& other) const;

private:
    std::vector<WireField> _fields;
};

using WireIntList = QList<qint64>;
using WireDoubleList = QList<double>;
using WireBytesList = QList<QByteArray>;
using WireMapList = QList<WireMap>;

class WireValue {
public:
    using Storage = std::variant<std::monostate, qint64, double, bool, QString, QByteArray, WireIntList,
        WireDoubleList, QStringList, WireBytesList, WireMapList, WireMap>;

    WireValue() = default;
    WireValue(std::nullptr_t) { }
    WireValue(int v)
        : _v(qint64(v))
    {
    }
    WireValue(qint64 v)
        : _v(v)
    {
    }
    WireValue(long v)
        : _v(qint64(v))
    {
    }
    WireValue(double v)
        : _v(v)
    {
    }
    WireValue(bool v)
        : _v(v)
    {
    }
    WireValue(const char* v)
        : _v(QString::fromUtf8(v))
    {
    }
    WireValue(QString v)
        : _v(std::move(v))
    {
    }
    WireValue(QByteArray v)
        : _v(std::move(v))
    {
    }
    WireValue(WireIntList v)
        : _v(std::move(v))
    {
    }
    WireValue(const QList<int>& v)
        : _v(WireIntList(v.begin(), v.end()))
    {
    }
    WireValue(WireDoubleList v)
        : _v(std::move(v))
    {
    }
    WireValue(QStringList v)
        : _v(std::move(v))
    {
    }
    WireValue(WireBytesList v)
        : _v(std::move(v))
    {
    }
    WireValue(WireMapList v)
        : _v(std::move(v))
    {
    }
    WireValue(WireMap v)
        : _v(std::move(v))
    {
    }
    template <typename T>
    WireValue(const std::optional<T>& v)
    {
        if (v) {
            *this = WireValue(*v);
        }
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(_v);
    }
    template <typename T>
    const T* get() const
    {
        return std::get_if<T>(&_v);
    }
    const Storage& storage() const { return _v; }
    bool operator==(const WireValue& other) const { return _v == other._v; }

    // A short description of the value's kind, for error messages.
    QString kindName() const;

private:
    Storage _v;
};

struct WireField {
    QString key;
    WireValue value;
    bool operator==(const WireField& other) const { return key == other.key && value == other.value; }
};

inline WireMap::WireMap(const WireMap& other) = default;
inline WireMap::WireMap(WireMap&& other) noexcept = default;
inline WireMap& WireMap::operator=(const WireMap& other) = default;
inline WireMap& WireMap::operator=(WireMap&& other) noexcept = default;
inline WireMap::~WireMap() = default;
inline qsizetype WireMap::size() const { return qsizetype(_fields.size()); }
inline bool WireMap::isEmpty() const { return _fields.empty(); }

} // namespace sheaf
