/*
 * Wraps a unique_ptr so that it reads and assigns like an optional value, with the null pointer as
 * the empty state. Copying allocates a box of its own for the new object, while moving only hands
 * the pointer over. Assignments reuse an existing box where they can, and conversions to and from
 * std::optional let both kinds mix in calling code.
 */
#pragma once
// An optional value kept on the heap: one pointer wide when empty, for
// members that are seldom set in types held by the hundred thousand (the
// inline strings and extra markup of a sheet's cells). Used like
// std::optional, except that reading an empty one throws ProgrammingError;
// copies are deep.
#include "core/programming_error.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvel {

template <typename T>
class BoxedOptional {
    // Picks out the arguments the value templates may take. For a non-const source, U&& would
    // match better than a const reference, so the box itself, nullopt and std::optional<T> are
    // shut out here and go to their own overloads.
    template <typename U>
    static constexpr bool isValue = !std::is_same_v<std::remove_cvref_t<U>, BoxedOptional>
                                    && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>
                                    && !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>
                                    && std::is_constructible_v<T, U&&>;

public:
    using value_type = T;

    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    // The default U = T lets a braced list work as the argument, since nothing can be deduced from
    // braces.
    template <typename U = T, typename = std::enable_if_t<isValue<U>>>
    BoxedOptional(U&& value) : _value(std::make_unique<T>(std::forward<U>(value)))
    {
    }
    BoxedOptional(const std::optional<T>& value) : _value(value ? std::make_unique<T>(*value) : nullptr) {}
    BoxedOptional(std::optional<T>&& value) : _value(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    BoxedOptional(const BoxedOptional& other) : _value(other._value ? std::make_unique<T>(*other._value) : nullptr) {}
    // The pointer changes hands and T itself is not moved: references to the value stay valid, and
    // the source ends up empty, whereas a moved-from std::optional still holds a value.
    BoxedOptional(BoxedOptional&&) noexcept = default;
    ~BoxedOptional() = default;

    BoxedOptional& operator=(const BoxedOptional& other)
    {
        if (this != &other) {
            assign(other._value.get());
        }
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t)
    {
        _value.reset();
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value)
    {
        assign(value ? &*value : nullptr);
        return *this;
    }
    template <typename U = T, typename = std::enable_if_t<isValue<U>>>
    BoxedOptional& operator=(U&& value)
    {
        // A full box is assigned in place, which saves an allocation and keeps references to the
        // value valid; T must therefore be assignable from U as well as constructible.
        if (_value) {
            *_value = std::forward<U>(value);
        } else {
            _value = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }

    bool has_value() const { return bool(_value); }
    explicit operator bool() const { return bool(_value); }
    // The * and -> operators do not check: the caller must know that a value is there. The check
    // that throws is in value().
    T& operator*() { return *_value; }
    const T& operator*() const { return *_value; }
    T* operator->() { return _value.get(); }
    const T* operator->() const { return _value.get(); }
    T& value()
    {
        check();
        return *_value;
    }
    const T& value() const
    {
        check();
        return *_value;
    }
    template <typename U>
    T value_or(U&& fallback) const
    {
        // Returns a copy in either case; the fallback is converted to T only when the box is
        // empty.
        return _value ? *_value : T(std::forward<U>(fallback));
    }
    template <typename... Args>
    T& emplace(Args&&... args)
    {
        // The new value is built before the old one is released, so a throwing constructor leaves
        // the old value in place. The value gets a new address, unlike with assignment.
        _value = std::make_unique<T>(std::forward<Args>(args)...);
        return *_value;
    }
    void reset() { _value.reset(); }

    operator std::optional<T>() const { return _value ? std::optional<T>(*_value) : std::nullopt; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b)
    {
        // Contents are compared, not pointers: two empty boxes are equal, and an empty one never
        // equals a full one.
        return a._value && b._value ? *a._value == *b._value : !a._value && !b._value;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a._value; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b)
    {
        return a._value && b ? *a._value == *b : !a._value && !b;
    }
    template <typename U, typename = std::enable_if_t<isValue<const U&>>>
    friend bool operator==(const BoxedOptional& a, const U& b)
    {
        // An empty box is unequal to every plain value, even a default-constructed one.
        return a._value && *a._value == b;
    }

private:
    // Copies from a pointer that may be null: null empties the box, a full box is assigned in
    // place, and an empty one allocates.
    void assign(const T* value)
    {
        if (!value) {
            _value.reset();
        } else if (_value) {
            *_value = *value;
        } else {
            _value = std::make_unique<T>(*value);
        }
    }
    void check() const
    {
        if (!_value) {
            throw ProgrammingError(QStringLiteral("an empty BoxedOptional was read"));
        }
    }

    std::unique_ptr<T> _value;
};

} // namespace orvel
