#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel {

using Json = nlohmann::json;

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Strict reading and plain writing of one JSON value as a C++ value: a value of another JSON type,
// out of range or malformed reads as nothing. Record types provide `static std::optional<T>
// fromJSON(const Json&)` and `Json toJSON() const`; enumerations stored as text provide
// `rawValue(E)` and `fromRawValue<E>`.
template <typename T, typename = void>
struct JSONCoding {
    static std::optional<T> decode(const Json& value) { return T::fromJSON(value); }
    static Json encode(const T& value) { return value.toJSON(); }
};

template <>
struct JSONCoding<bool> {
    static std::optional<bool> decode(const Json& value) {
        if (!value.is_boolean()) {
            return std::nullopt;
        }
        return value.get<bool>();
    }
    static Json encode(bool value) { return value; }
};

// Integers: a JSON integer in range, or a floating-point number with an integral value in range.
template <typename Integer>
struct JSONCoding<Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>> {
    static std::optional<Integer> decode(const Json& value) {
        using Limits = std::numeric_limits<Integer>;
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(Limits::max())) {
                return std::nullopt;
            }
            return static_cast<Integer>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<Integer>) {
                if (number < 0 || static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(Limits::max())) {
                    return std::nullopt;
                }
            } else {
                if (number < static_cast<std::int64_t>(Limits::min()) || number > static_cast<std::int64_t>(Limits::max())) {
                    return std::nullopt;
                }
            }
            return static_cast<Integer>(number);
        }
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // 2^63 and 2^64 are exact doubles; the bounds are exclusive above.
            const double upperBound = std::ldexp(1.0, Limits::digits);
            if (!std::isfinite(number) || std::trunc(number) != number || number >= upperBound ||
                number < static_cast<double>(Limits::min())) {
                return std::nullopt;
            }
            return static_cast<Integer>(number);
        }
        return std::nullopt;
    }
    static Json encode(Integer value) { return value; }
};

template <>
struct JSONCoding<double> {
    static std::optional<double> decode(const Json& value) {
        if (!value.is_number()) {
            return std::nullopt;
        }
        return value.get<double>();
    }
    static Json encode(double value) { return value; }
};

template <>
struct JSONCoding<std::string> {
    static std::optional<std::string> decode(const Json& value) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        return value.get<std::string>();
    }
    static Json encode(const std::string& value) { return value; }
};

template <typename Enum>
struct JSONCoding<Enum, std::enable_if_t<std::is_enum_v<Enum>>> {
    static std::optional<Enum> decode(const Json& value) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        return fromRawValue<Enum>(value.get_ref<const std::string&>());
    }
    static Json encode(Enum value) { return std::string(rawValue(value)); }
};

// A list is read whole: one element that cannot be read fails the list.
template <typename Element>
struct JSONCoding<std::vector<Element>> {
    static std::optional<std::vector<Element>> decode(const Json& value) {
        if (!value.is_array()) {
            return std::nullopt;
        }
        std::vector<Element> elements;
        elements.reserve(value.size());
        for (const Json& item : value) {
            auto element = JSONCoding<Element>::decode(item);
            if (!element) {
                return std::nullopt;
            }
            elements.push_back(std::move(*element));
        }
        return elements;
    }
    static Json encode(const std::vector<Element>& elements) {
        Json array = Json::array();
        for (const Element& element : elements) {
            array.push_back(JSONCoding<Element>::encode(element));
        }
        return array;
    }
};

// The value stored under `key`, or nullptr when `object` has no such key or holds null there.
inline const Json* jsonMember(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// The value under `key` read as T; nothing when the key is absent, null or unreadable.
template <typename T>
std::optional<T> decodeJSONMember(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return JSONCoding<T>::decode(*value);
}

// Replaces `field` by the value under `key` when that value can be read; otherwise keeps it.
template <typename T>
bool assignJSONMember(T& field, const Json& object, std::string_view key) {
    auto value = decodeJSONMember<T>(object, key);
    if (!value) {
        return false;
    }
    field = std::move(*value);
    return true;
}

// How a key that may be absent reads: absent or null give no value; a present value of the wrong
// type is not readable.
template <typename T>
struct OptionalJSONMember {
    bool isReadable = true;
    std::optional<T> value;
};

template <typename T>
OptionalJSONMember<T> decodeOptionalJSONMember(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    if (value == nullptr) {
        return {};
    }
    auto decoded = JSONCoding<T>::decode(*value);
    return {decoded.has_value(), std::move(decoded)};
}

template <typename T>
Json encodeJSON(const T& value) {
    return JSONCoding<T>::encode(value);
}

}  // namespace tandrel
