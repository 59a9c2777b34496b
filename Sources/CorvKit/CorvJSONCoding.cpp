#include "CorvKit/CorvJSONCoding.hpp"

#include <cmath>
#include <limits>

namespace tandrel {

CorvJSONEncodingError::CorvJSONEncodingError(const std::string& where)
    : Error(kDomain, 1, "A request body could not be written as JSON: it holds " + where + ".") {}

namespace corv_json_detail {

void fail(const std::string& path, std::string_view expected) {
    throw CorvDecodingFailure("expected " + std::string(expected) + " at " + (path.empty() ? std::string("the top level") : path));
}

std::string memberPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::optional<std::int64_t> integerOf(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::number_integer:
        return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    case nlohmann::json::value_t::number_float:
        return integralDouble(json.get<double>());
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> integralDouble(double value) {
    // 2^63 as a double: the first value past the signed 64-bit range.
    constexpr double firstPast = 9223372036854775808.0;
    if (!std::isfinite(value) || value != std::trunc(value) || value < -firstPast || value >= firstPast) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace corv_json_detail

CorvJSONObjectReader::CorvJSONObjectReader(const nlohmann::json& json, std::string path) : json_(json), path_(std::move(path)) {
    if (!json_.is_object()) {
        corv_json_detail::fail(path_, "an object");
    }
}

const nlohmann::json* CorvJSONObjectReader::find(std::string_view key) const {
    const auto found = json_.find(key);
    if (found == json_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string corvJSONText(const nlohmann::json& json) {
    // nlohmann keeps object members sorted by key and never escapes "/"; text that is not UTF-8
    // is written with replacement characters rather than refused.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json corvParseJSON(std::string_view bytes) {
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's own text quotes the bytes it read last: only the offset is kept.
        throw CorvDecodingFailure("the body is not valid JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const nlohmann::json::out_of_range&) {
        // A number too large for a double ("1e999") is well-formed JSON that cannot be read.
        throw CorvDecodingFailure("the body holds a number out of range");
    }
}

}  // namespace tandrel
