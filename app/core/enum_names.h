#pragma once
// The stored names of an enum, from one constexpr table of {value, name}
// pairs: toString and fromString read the same table, so a name written is a
// name read back. Names are ASCII and compared exactly (case counts); a value
// missing from the table has no name (nullptr, empty text) and an unknown name
// no value. Callers that give a value a prefix ("JobStep.page") or a fallback
// do so around it.
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace orvel {

template <typename E>
struct EnumName {
    E value;
    const char* name;
};

template <typename E, std::size_t N>
class EnumNames {
public:
    constexpr explicit EnumNames(std::array<EnumName<E>, N> table) : _table(table) {}

    // The name of value, or nullptr when the table has none.
    constexpr const char* name(E value) const
    {
        for (const EnumName<E>& entry : _table) {
            if (entry.value == value) {
                return entry.name;
            }
        }
        return nullptr;
    }

    QString toString(E value) const
    {
        const char* found = name(value);
        return found ? QString::fromLatin1(found) : QString();
    }

    std::optional<E> fromString(QStringView text) const
    {
        for (const EnumName<E>& entry : _table) {
            if (text == QLatin1String(entry.name)) {
                return entry.value;
            }
        }
        return std::nullopt;
    }

    constexpr const std::array<EnumName<E>, N>& table() const { return _table; }

private:
    std::array<EnumName<E>, N> _table;
};

// The table of E, its size taken from the list:
//   constexpr auto stepNames = enumNames<JobStep>({{JobStep::page, "page"}, {JobStep::file, "file"}});
template <typename E, std::size_t N>
constexpr EnumNames<E, N> enumNames(const EnumName<E> (&table)[N])
{
    std::array<EnumName<E>, N> copy{};
    for (std::size_t i = 0; i < N; ++i) {
        copy[i] = table[i];
    }
    return EnumNames<E, N>(copy);
}

} // namespace orvel
