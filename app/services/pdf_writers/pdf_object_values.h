#pragma once
// The raw, lossless values of the link writer's PDF reader: every scalar keeps
// its exact source text so that a dictionary read from a file can be written
// back token for token. Values are immutable once built and cheap to copy
// (arrays and dictionaries are shared).
#include "core/invalid_input_error.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::pdfobj {

// The file is damaged or breaks the syntax.
class FormatError : public InvalidInputError {
public:
    explicit FormatError(const char* what) : InvalidInputError(QString::fromUtf8(what)) {}
    explicit FormatError(const std::string& what) : FormatError(what.c_str()) {}

    void raise() const override { throw *this; }
    FormatError* clone() const override { return new FormatError(*this); }
};

// The file uses something the reader does not handle.
class Unsupported : public InvalidInputError {
public:
    explicit Unsupported(const char* what) : InvalidInputError(QString::fromUtf8(what)) {}
    explicit Unsupported(const std::string& what) : Unsupported(what.c_str()) {}

    void raise() const override { throw *this; }
    Unsupported* clone() const override { return new Unsupported(*this); }
};

// The document is encrypted.
class Encrypted : public InvalidInputError {
public:
    Encrypted() : InvalidInputError(QStringLiteral("encrypted")) {}

    void raise() const override { throw *this; }
    Encrypted* clone() const override { return new Encrypted(*this); }
};

// One scalar token: a number, keyword, name (with its slash), literal string
// (with its parentheses) or hexadecimal string, as written (Latin-1 bytes).
struct Tok {
    QByteArray text;

    // The text as a whole integer that fits 64 bits, or nothing.
    std::optional<qint64> asInt() const;
    // The text as a decimal number, or nothing.
    std::optional<double> asDouble() const;
};

struct Ref {
    qint64 num = 0;
    qint64 gen = 0;
};

class Dict;
class Value;
using Array = std::vector<Value>;

// Nothing (a free or missing object), a token, a reference, an array or a
// dictionary.
class Value {
public:
    enum class Kind { none, tok, ref, array, dict };

    Value() = default;
    Value(Tok tok) : _v(std::move(tok)) {}
    Value(Ref ref) : _v(ref) {}
    Value(Array array);
    Value(Dict dict);

    Kind kind() const { return Kind(_v.index()); }
    bool isNone() const { return kind() == Kind::none; }
    const Tok* tok() const { return std::get_if<Tok>(&_v); }
    const Ref* ref() const { return std::get_if<Ref>(&_v); }
    const Array* array() const;
    const Dict* dict() const;

    // A token holding an integer, or nothing.
    std::optional<qint64> tokInt() const;

private:
    std::variant<std::monostate, Tok, Ref, std::shared_ptr<const Array>, std::shared_ptr<const Dict>> _v;
};

// A dictionary that keeps insertion order; keys are names without the slash,
// exactly as written. A repeated key replaces the earlier value in its place.
class Dict {
public:
    using Entry = std::pair<QByteArray, Value>;

    const Value* find(const QByteArray& key) const;
    bool contains(const QByteArray& key) const { return find(key) != nullptr; }
    void set(const QByteArray& key, Value value);
    const std::vector<Entry>& entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

inline Value::Value(Array array) : _v(std::make_shared<const Array>(std::move(array))) {}
inline Value::Value(Dict dict) : _v(std::make_shared<const Dict>(std::move(dict))) {}

inline const Array* Value::array() const
{
    auto p = std::get_if<std::shared_ptr<const Array>>(&_v);
    return p ? p->get() : nullptr;
}

inline const Dict* Value::dict() const
{
    auto p = std::get_if<std::shared_ptr<const Dict>>(&_v);
    return p ? p->get() : nullptr;
}

inline std::optional<qint64> Value::tokInt() const
{
    const Tok* t = tok();
    return t ? t->asInt() : std::nullopt;
}

} // namespace orvel::pdfobj
