#include "TandrelCLI/PrettyJSON.hpp"

#include <charconv>
#include <cmath>

#include "TandrelCLI/JSONOutputError.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"

namespace tandrel {

namespace {

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void appendString(std::string& out, const std::string& text) {
    try {
        appendCanonicalJSONString(out, text);
    } catch (const nlohmann::json::type_error&) {
        throw JSONOutputError(JSONOutputError::Stage::encoding, "a text is not valid UTF-8.");
    }
}

void appendDouble(std::string& out, double number) {
    if (!std::isfinite(number)) {
        throw JSONOutputError(JSONOutputError::Stage::encoding, "the number " + std::to_string(number) +
                                                                    " is not finite and has no JSON form.");
    }
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

void appendValue(std::string& out, const nlohmann::json& value, int level) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : value.items()) {  // nlohmann::json keeps keys sorted
                if (!first) {
                    out += ",\n";
                }
                first = false;
                appendIndent(out, level + 1);
                appendString(out, key);
                out += " : ";
                appendValue(out, member, level + 1);
            }
            out += '\n';
            appendIndent(out, level);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) {
                    out += ",\n";
                }
                appendIndent(out, level + 1);
                appendValue(out, value[i], level + 1);
            }
            out += '\n';
            appendIndent(out, level);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            appendString(out, value.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::number_float:
            appendDouble(out, value.get<double>());
            return;
        default:
            out += value.dump();  // integers, booleans and null have one form
            return;
    }
}

}  // namespace

std::string prettyJSON(const nlohmann::json& value) {
    std::string out;
    appendValue(out, value, 0);
    return out;
}

}  // namespace tandrel
