#pragma once

// The values that travel over method channels: null, bool, 32- and 64-bit integers, double,
// UTF-8 text, bytes, lists and maps, nested to any depth. Copied by value; neither side of a
// channel keeps the other's objects.

#include <cstdint>
#include <optional>
#include <string_view>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace marlix::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      EncodableBytes, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    EncodableValue() = default;
    // Without these a string literal would pick the bool alternative.
    EncodableValue(const char *text) : EncodableVariant(std::string(text)) {}
    EncodableValue(std::string_view text) : EncodableVariant(std::string(text)) {}

    friend bool operator<(const EncodableValue &a, const EncodableValue &b)
    {
        return static_cast<const EncodableVariant &>(a) < static_cast<const EncodableVariant &>(b);
    }
    friend bool operator==(const EncodableValue &a, const EncodableValue &b)
    {
        return static_cast<const EncodableVariant &>(a) == static_cast<const EncodableVariant &>(b);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template<typename T>
    bool is() const { return std::holds_alternative<T>(*this); }

    template<typename T>
    const T *getIf() const { return std::get_if<T>(static_cast<const EncodableVariant *>(this)); }

    // The value under `key` when this is a map holding it, else null.
    const EncodableValue *find(const std::string &key) const
    {
        const auto *map = getIf<EncodableMap>();
        if (!map)
            return nullptr;
        auto it = map->find(EncodableValue(key));
        return it == map->end() ? nullptr : &it->second;
    }

    // Either integer width, as a 64-bit value.
    std::optional<std::int64_t> asInt() const
    {
        if (const auto *v = getIf<std::int32_t>())
            return *v;
        if (const auto *v = getIf<std::int64_t>())
            return *v;
        return std::nullopt;
    }
};

} // namespace marlix::engine
