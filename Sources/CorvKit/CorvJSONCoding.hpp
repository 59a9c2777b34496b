#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Error.hpp"
#include "CorvKit/CorvJSONValue.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

// The client's JSON form of its wire models: strict reading (a wrong type anywhere fails the whole
// body; a missing key and null both mean absent) and writing with sorted keys and plain slashes.
namespace tandrel {

// A value JSON has no form for (a NaN or infinite number); the request holding it is not sent.
class CorvJSONEncodingError : public Error {
public:
    static constexpr const char* kDomain = "Corv.JSONEncoding";
    explicit CorvJSONEncodingError(const std::string& where);
};

// A body that does not have the shape its type expects. The text names where and what was
// expected, never a value of the body (an answer may hold a recovery phrase).
class CorvDecodingFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CorvJSONObjectReader;

template <class T>
concept CorvDecodableRecord = requires(const CorvJSONObjectReader& reader) {
    { T::fromJSON(reader) } -> std::same_as<T>;
};
template <class T>
concept CorvEncodableRecord = requires(const T& value) {
    { value.toJSON() } -> std::same_as<nlohmann::json>;
};

namespace corv_json_detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

[[noreturn]] void fail(const std::string& path, std::string_view expected);
std::string memberPath(const std::string& path, std::string_view key);
// A JSON number's value when it is an integer within the signed 64-bit range, however written.
std::optional<std::int64_t> integerOf(const nlohmann::json& json);
// `value` when it is integral and within the signed 64-bit range.
std::optional<std::int64_t> integralDouble(double value);
}  // namespace corv_json_detail

// Reads `json` as a `T`: text, boolean, 64-bit integer, double, CorvJSONValue, a raw-value
// enumeration, a record with fromJSON, or a list or text-keyed map of those.
template <class T>
T corvReadJSON(const nlohmann::json& json, const std::string& path);

// The members of one JSON object, read strictly.
class CorvJSONObjectReader {
public:
    // Fails unless `json` is an object.
    CorvJSONObjectReader(const nlohmann::json& json, std::string path);

    // Missing or null fails.
    template <class T>
    T required(std::string_view key) const
    {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            corv_json_detail::fail(corv_json_detail::memberPath(path_, key), "a value");
        }
        return corvReadJSON<T>(*member, corv_json_detail::memberPath(path_, key));
    }
    // Missing or null gives no value.
    template <class T>
    std::optional<T> optional(std::string_view key) const
    {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            return std::nullopt;
        }
        return corvReadJSON<T>(*member, corv_json_detail::memberPath(path_, key));
    }
    // Missing or null gives `T{}` (an empty list, zero).
    template <class T>
    T orEmpty(std::string_view key) const
    {
        return optional<T>(key).value_or(T{});
    }

private:
    const nlohmann::json* find(std::string_view key) const;

    const nlohmann::json& json_;
    std::string path_;
};

template <class T>
T corvReadJSON(const nlohmann::json& json, const std::string& path)
{
    using corv_json_detail::fail;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) {
            fail(path, "a string");
        }
        return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) {
            fail(path, "a boolean");
        }
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        const std::optional<std::int64_t> value = corv_json_detail::integerOf(json);
        if (!value) {
            fail(path, "a 64-bit integer");
        }
        return *value;
    } else if constexpr (std::is_same_v<T, double>) {
        if (!json.is_number()) {
            fail(path, "a number");
        }
        return json.get<double>();
    } else if constexpr (std::is_same_v<T, CorvJSONValue>) {
        return CorvJSONValue::fromJSON(json);
    } else if constexpr (RawValueEnumeration<T>) {
        if (!json.is_string()) {
            fail(path, "a string");
        }
        const std::optional<T> value = caseWithRawValue<T>(json.get_ref<const std::string&>());
        if (!value) {
            fail(path, "one of the known words");
        }
        return *value;
    } else if constexpr (corv_json_detail::IsVector<T>::value) {
        if (!json.is_array()) {
            fail(path, "an array");
        }
        T list;
        list.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            list.push_back(corvReadJSON<typename T::value_type>(json[index], path + "[" + std::to_string(index) + "]"));
        }
        return list;
    } else if constexpr (corv_json_detail::IsStringMap<T>::value) {
        if (!json.is_object()) {
            fail(path, "an object");
        }
        T map;
        for (const auto& [key, member] : json.items()) {
            map.emplace(key, corvReadJSON<typename T::mapped_type>(member, corv_json_detail::memberPath(path, key)));
        }
        return map;
    } else {
        static_assert(CorvDecodableRecord<T>, "no JSON reading for this type");
        return T::fromJSON(CorvJSONObjectReader(json, path));
    }
}

// Writes `value` in the client's JSON form; a NaN or infinite number throws CorvJSONEncodingError.
template <class T>
nlohmann::json corvWriteJSON(const T& value)
{
    if constexpr (std::is_same_v<T, double>) {
        return CorvJSONValue(value).toJSON();
    } else if constexpr (std::is_same_v<T, CorvJSONValue>) {
        return value.toJSON();
    } else if constexpr (RawValueEnumeration<T>) {
        return std::string(rawValue(value));
    } else if constexpr (corv_json_detail::IsVector<T>::value) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& element : value) {
            list.push_back(corvWriteJSON(element));
        }
        return list;
    } else if constexpr (corv_json_detail::IsStringMap<T>::value) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, member] : value) {
            object[key] = corvWriteJSON(member);
        }
        return object;
    } else if constexpr (CorvEncodableRecord<T>) {
        return value.toJSON();
    } else {
        return nlohmann::json(value);
    }
}

// One JSON object being written: keys come out sorted, absent optionals are left out.
class CorvJSONObjectWriter {
public:
    template <class T>
    CorvJSONObjectWriter& put(const char* key, const T& value)
    {
        json_[key] = corvWriteJSON(value);
        return *this;
    }
    template <class T>
    CorvJSONObjectWriter& putIfPresent(const char* key, const std::optional<T>& value)
    {
        if (value) {
            put(key, *value);
        }
        return *this;
    }
    nlohmann::json json() && { return std::move(json_); }

private:
    nlohmann::json json_ = nlohmann::json::object();
};

// The bytes of a request body: compact, keys sorted, "/" unescaped.
std::string corvJSONText(const nlohmann::json& json);
// Parses a response body; malformed text throws CorvDecodingFailure naming only the byte offset.
nlohmann::json corvParseJSON(std::string_view bytes);

template <class T>
T corvDecodeBody(std::string_view bytes)
{
    return corvReadJSON<T>(corvParseJSON(bytes), "");
}
template <class T>
std::string corvEncodeBody(const T& value)
{
    return corvJSONText(corvWriteJSON(value));
}

}  // namespace tandrel
