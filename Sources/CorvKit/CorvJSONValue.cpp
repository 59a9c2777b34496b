#include "CorvKit/CorvJSONValue.hpp"

#include <cmath>
#include <functional>

#include "CorvKit/CorvJSONCoding.hpp"
#include "TandrelCore/Foundation/Overloaded.hpp"

namespace tandrel {

namespace {

void combineHash(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::optional<std::string> CorvJSONValue::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<bool> CorvJSONValue::boolValue() const {
    if (const auto* flag = std::get_if<bool>(&storage_)) {
        return *flag;
    }
    return std::nullopt;
}

std::optional<std::int64_t> CorvJSONValue::intValue() const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) {
        return *integer;
    }
    if (const auto* number = std::get_if<double>(&storage_)) {
        return corv_json_detail::integralDouble(*number);
    }
    return std::nullopt;
}

std::optional<double> CorvJSONValue::doubleValue() const {
    if (const auto* number = std::get_if<double>(&storage_)) {
        return *number;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

std::optional<CorvJSONValue::Array> CorvJSONValue::arrayValue() const {
    if (const auto* array = std::get_if<Array>(&storage_)) {
        return *array;
    }
    return std::nullopt;
}

std::optional<CorvJSONValue::Object> CorvJSONValue::objectValue() const {
    if (const auto* object = std::get_if<Object>(&storage_)) {
        return *object;
    }
    return std::nullopt;
}

std::optional<CorvJSONValue> CorvJSONValue::operator[](const std::string& key) const {
    if (const auto* object = std::get_if<Object>(&storage_)) {
        if (const auto found = object->find(key); found != object->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

CorvJSONValue CorvJSONValue::fromJSON(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return nullptr;
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        if (const std::optional<std::int64_t> integer = corv_json_detail::integerOf(json)) {
            return *integer;
        }
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        Array array;
        array.reserve(json.size());
        for (const nlohmann::json& element : json) {
            array.push_back(fromJSON(element));
        }
        return array;
    }
    case nlohmann::json::value_t::object: {
        Object object;
        for (const auto& [key, member] : json.items()) {
            object.emplace(key, fromJSON(member));
        }
        return object;
    }
    default:
        throw CorvDecodingFailure("Value is not representable as JSON");
    }
}

nlohmann::json CorvJSONValue::toJSON() const {
    return std::visit(Overloaded{
                          [](const Null&) { return nlohmann::json(nullptr); },
                          [](bool value) { return nlohmann::json(value); },
                          [](std::int64_t value) { return nlohmann::json(value); },
                          [](double value) {
                              if (!std::isfinite(value)) {
                                  throw CorvJSONEncodingError("a number that is not finite");
                              }
                              return nlohmann::json(value);
                          },
                          [](const std::string& value) { return nlohmann::json(value); },
                          [](const Array& array) {
                              nlohmann::json list = nlohmann::json::array();
                              for (const CorvJSONValue& element : array) {
                                  list.push_back(element.toJSON());
                              }
                              return list;
                          },
                          [](const Object& object) {
                              nlohmann::json members = nlohmann::json::object();
                              for (const auto& [key, member] : object) {
                                  members[key] = member.toJSON();
                              }
                              return members;
                          },
                      },
                      storage_);
}

std::size_t CorvJSONValue::hash() const {
    std::size_t seed = storage_.index();
    std::visit(Overloaded{
                   [&](const Null&) {},
                   [&](bool value) { combineHash(seed, std::hash<bool>{}(value)); },
                   [&](std::int64_t value) { combineHash(seed, std::hash<std::int64_t>{}(value)); },
                   // -0.0 equals 0.0, so both hash as 0.0.
                   [&](double value) { combineHash(seed, std::hash<double>{}(value == 0.0 ? 0.0 : value)); },
                   [&](const std::string& value) { combineHash(seed, std::hash<std::string>{}(value)); },
                   [&](const Array& array) {
                       combineHash(seed, array.size());
                       for (const CorvJSONValue& element : array) {
                           combineHash(seed, element.hash());
                       }
                   },
                   [&](const Object& object) {
                       // A std::map iterates in key order, so equal objects hash alike.
                       combineHash(seed, object.size());
                       for (const auto& [key, member] : object) {
                           combineHash(seed, std::hash<std::string>{}(key));
                           combineHash(seed, member.hash());
                       }
                   },
               },
               storage_);
    return seed;
}

}  // namespace tandrel
