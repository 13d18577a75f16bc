#pragma once
// OrderedJson: a JSON value whose objects keep their members in document
// order. The markup file relies on order (page keys in z-order, unknown
// objects written back member for member), which QJsonObject does not keep.
// Numbers remember whether they were written as plain integers, because the
// markup format refuses "1.0" where an integer is due.
#include "core/invalid_input_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace orvel {

class OrderedJson;
using OrderedJsonMembers = QList<std::pair<QString, OrderedJson>>;

// A JSON text that does not parse; message says where.
class JsonSyntaxError : public InvalidInputError {
public:
    explicit JsonSyntaxError(const std::string& what) : InvalidInputError(QString::fromStdString(what)) {}

    void raise() const override { throw *this; }
    JsonSyntaxError* clone() const override { return new JsonSyntaxError(*this); }
};

class OrderedJson {
public:
    enum class Type { null, boolean, number, string, array, object };

    OrderedJson() = default;
    static OrderedJson boolean(bool value);
    static OrderedJson integer(qint64 value);
    static OrderedJson number(double value);
    // A number written with a fraction even when whole (1 as "1.0"), for
    // formats whose readers tell floating-point numbers from integers.
    static OrderedJson floating(double value);
    static OrderedJson string(QString value);
    static OrderedJson array(QList<OrderedJson> items);
    static OrderedJson object(OrderedJsonMembers members);

    Type type() const { return _type; }
    bool isNull() const { return _type == Type::null; }
    bool isBool() const { return _type == Type::boolean; }
    bool isNumber() const { return _type == Type::number; }
    // A number written without fraction or exponent that fits 64 bits.
    bool isInteger() const { return _type == Type::number && _integer; }
    bool writesFraction() const { return _floating; }
    bool isString() const { return _type == Type::string; }
    bool isArray() const { return _type == Type::array; }
    bool isObject() const { return _type == Type::object; }

    bool toBool() const { return _bool; }
    double toDouble() const { return _number; }
    qint64 toInteger() const { return _int; }
    const QString& toString() const { return _string; }
    const QList<OrderedJson>& items() const { return _items; }
    const OrderedJsonMembers& members() const { return _members; }

    // The first member named key, or nullptr.
    const OrderedJson* find(const QString& key) const;
    // Replaces the first member named key, or appends it.
    void set(const QString& key, OrderedJson value);

    // Strict RFC 8259 parsing of UTF-8 text. Refused as a syntax error:
    // nesting deeper than 200, more than maxValues values in all (every
    // scalar, array and object counts one; a parsed value costs far more
    // memory than its text) and numbers beyond the range of a double.
    static constexpr qsizetype defaultMaxValues = 2'000'000;
    static OrderedJson parse(const QByteArray& utf8, qsizetype maxValues = defaultMaxValues);
    // Compact UTF-8 text; doubles in their shortest exact form.
    QByteArray serialize() const;

    bool operator==(const OrderedJson& other) const;

private:
    Type _type = Type::null;
    bool _bool = false;
    bool _integer = false;
    bool _floating = false;
    double _number = 0;
    qint64 _int = 0;
    QString _string;
    QList<OrderedJson> _items;
    OrderedJsonMembers _members;
};

} // namespace orvel
