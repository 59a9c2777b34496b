#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/DetectionRecordDecodingError.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tandrel {

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// One JSON object of a detection record being read. Keys the record does not ask for are
// ignored; a key holding null reads like a missing one; every failure throws
// DetectionRecordDecodingError naming the key's path.
class DetectionJSONObject {
public:
    // Throws typeMismatch when `value` is not an object.
    DetectionJSONObject(const nlohmann::json& value, std::string codingPath);

    template <typename T>
    T required(std::string_view key) const;

    // Absent when the key is missing or null.
    template <typename T>
    std::optional<T> optional(std::string_view key) const;

    template <typename T>
    T valueOr(std::string_view key, T fallback) const {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    const std::string& codingPath() const noexcept { return codingPath_; }

private:
    const nlohmann::json* member(std::string_view key) const;
    std::string pathOf(std::string_view key) const;

    const nlohmann::json& object_;
    std::string codingPath_;
};

// How one JSON value at a coding path reads as T. A record type reads through its static
// `fromJSON(const DetectionJSONObject&)`; the value kinds records hold are specialised below.
template <typename T, typename = void>
struct DetectionJSONDecoding {
    static T decode(const nlohmann::json& value, const std::string& codingPath) {
        return T::fromJSON(DetectionJSONObject(value, codingPath));
    }
};

[[noreturn]] void throwDetectionTypeMismatch(const std::string& codingPath, const char* expected);
[[noreturn]] void throwDetectionDataCorrupted(const std::string& codingPath, const char* problem);

template <>
struct DetectionJSONDecoding<bool> {
    static bool decode(const nlohmann::json& value, const std::string& codingPath) {
        if (!value.is_boolean()) {
            throwDetectionTypeMismatch(codingPath, "a Boolean");
        }
        return value.get<bool>();
    }
};

template <>
struct DetectionJSONDecoding<std::string> {
    static std::string decode(const nlohmann::json& value, const std::string& codingPath) {
        if (!value.is_string()) {
            throwDetectionTypeMismatch(codingPath, "a string");
        }
        return value.get<std::string>();
    }
};

template <>
struct DetectionJSONDecoding<double> {
    static double decode(const nlohmann::json& value, const std::string& codingPath) {
        if (!value.is_number()) {
            throwDetectionTypeMismatch(codingPath, "a number");
        }
        return value.get<double>();
    }
};

template <typename Integer>
struct DetectionJSONDecoding<Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>> {
    static Integer decode(const nlohmann::json& value, const std::string& codingPath) {
        if (!value.is_number_integer()) {
            throwDetectionTypeMismatch(codingPath, "an integer");
        }
        constexpr auto lowest = std::numeric_limits<Integer>::lowest();
        constexpr auto highest = std::numeric_limits<Integer>::max();
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(highest)) {
                throwDetectionDataCorrupted(codingPath, "does not fit its integer type");
            }
            return static_cast<Integer>(number);
        }
        const auto number = value.get<std::int64_t>();
        if ((std::is_unsigned_v<Integer> && number < 0) ||
            (std::is_signed_v<Integer> && (number < static_cast<std::int64_t>(lowest) ||
                                           number > static_cast<std::int64_t>(highest)))) {
            throwDetectionDataCorrupted(codingPath, "does not fit its integer type");
        }
        return static_cast<Integer>(number);
    }
};

template <>
struct DetectionJSONDecoding<DetectionDate> {
    static DetectionDate decode(const nlohmann::json& value, const std::string& codingPath) {
        const auto date = dateFromSecondsSinceReferenceDate(DetectionJSONDecoding<double>::decode(value, codingPath));
        if (!date) {
            throwDetectionDataCorrupted(codingPath, "is not a date within the supported range");
        }
        return *date;
    }
};

// Enumerations stored as their raw text.
template <typename Enum>
struct DetectionJSONDecoding<Enum, std::enable_if_t<std::is_enum_v<Enum>>> {
    static Enum decode(const nlohmann::json& value, const std::string& codingPath) {
        const auto raw = DetectionJSONDecoding<std::string>::decode(value, codingPath);
        const auto decoded = fromRawValue<Enum>(raw);
        if (!decoded) {
            throwDetectionDataCorrupted(codingPath, "is not one of the known values");
        }
        return *decoded;
    }
};

template <typename Element>
struct DetectionJSONDecoding<std::vector<Element>> {
    static std::vector<Element> decode(const nlohmann::json& value, const std::string& codingPath) {
        if (!value.is_array()) {
            throwDetectionTypeMismatch(codingPath, "an array");
        }
        std::vector<Element> elements;
        elements.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            elements.push_back(DetectionJSONDecoding<Element>::decode(
                value[index], codingPath + "[" + std::to_string(index) + "]"));
        }
        return elements;
    }
};

// Sets are arrays whose order and repeats do not matter.
template <typename Element>
struct DetectionJSONDecoding<std::set<Element>> {
    static std::set<Element> decode(const nlohmann::json& value, const std::string& codingPath) {
        const auto elements = DetectionJSONDecoding<std::vector<Element>>::decode(value, codingPath);
        return std::set<Element>(elements.begin(), elements.end());
    }
};

template <typename T>
T DetectionJSONObject::required(std::string_view key) const {
    const nlohmann::json* value = member(key);
    if (value == nullptr) {
        throw DetectionRecordDecodingError(DetectionRecordDecodingError::Kind::keyNotFound, pathOf(key), "");
    }
    return DetectionJSONDecoding<T>::decode(*value, pathOf(key));
}

template <typename T>
std::optional<T> DetectionJSONObject::optional(std::string_view key) const {
    const nlohmann::json* value = member(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return DetectionJSONDecoding<T>::decode(*value, pathOf(key));
}

// Reads a whole record (or any value kind above) from a JSON value.
template <typename T>
T decodeDetectionJSON(const nlohmann::json& value) {
    return DetectionJSONDecoding<T>::decode(value, "");
}

// Parses JSON text and reads it as T; text that is not JSON fails as dataCorrupted.
nlohmann::json parseDetectionJSONText(std::string_view text);

template <typename T>
T decodeDetectionJSONText(std::string_view text) {
    return decodeDetectionJSON<T>(parseDetectionJSONText(text));
}

}  // namespace tandrel
