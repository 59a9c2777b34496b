#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel {

// Any JSON value whose shape the client does not model (error details, property values, filters).
// Integers stay apart from other numbers: a number read as an integer is written back as one.
class CorvJSONValue {
public:
    using Array = std::vector<CorvJSONValue>;
    using Object = std::map<std::string, CorvJSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };

    CorvJSONValue() : storage_(Null{}) {}
    CorvJSONValue(std::nullptr_t) : storage_(Null{}) {}
    CorvJSONValue(bool value) : storage_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    CorvJSONValue(I value) : storage_(static_cast<std::int64_t>(value)) {}
    template <std::floating_point F>
    CorvJSONValue(F value) : storage_(static_cast<double>(value)) {}
    CorvJSONValue(std::string value) : storage_(std::move(value)) {}
    CorvJSONValue(const char* value) : storage_(std::string(value)) {}
    CorvJSONValue(Array value) : storage_(std::move(value)) {}
    CorvJSONValue(Object value) : storage_(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(storage_); }
    bool isNumber() const { return std::holds_alternative<double>(storage_); }

    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    // An integer's value, or a number's when it is integral and within the 64-bit range.
    std::optional<std::int64_t> intValue() const;
    // A number's value, or an integer's converted.
    std::optional<double> doubleValue() const;
    std::optional<Array> arrayValue() const;
    std::optional<Object> objectValue() const;
    // The member of an object under `key` (a null member is present); absent for any other case.
    std::optional<CorvJSONValue> operator[](const std::string& key) const;

    // Reads any JSON value, classifying each number by its value: one that is an integer within
    // the signed 64-bit range is an integer (3.0 and 3e0 included), every other a number.
    static CorvJSONValue fromJSON(const nlohmann::json& json);
    // Throws CorvJSONEncodingError for a NaN or infinite number, which JSON cannot hold.
    nlohmann::json toJSON() const;

    // Integer 3 and number 3.0 differ; numbers compare as doubles (NaN equals nothing).
    bool operator==(const CorvJSONValue&) const = default;
    std::size_t hash() const;

private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, Null> storage_;
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::CorvJSONValue> {
    std::size_t operator()(const tandrel::CorvJSONValue& value) const { return value.hash(); }
};
