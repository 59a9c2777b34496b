#include "TandrelApp/Configuration/PrettyJSONWriter.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "TandrelApp/Configuration/CocoaError.hpp"

namespace tandrel {

namespace {

void appendString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (const char character : text) {
        switch (character) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(character) < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(character));
                    out += escaped;
                } else {
                    out.push_back(character);
                }
        }
    }
    out.push_back('"');
}

template <typename Number>
void appendNumber(std::string& out, Number number) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

void appendValue(std::string& out, const Json& value, std::size_t depth) {
    const std::string indent(2 * depth, ' ');
    const std::string innerIndent(2 * (depth + 1), ' ');
    switch (value.type()) {
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: appendNumber(out, value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: appendNumber(out, value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                throw CocoaError::coderInvalidValue();
            }
            appendNumber(out, number);
            return;
        }
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[\n\n" + indent + "]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const Json& element : value) {
                out += first ? "" : ",\n";
                first = false;
                out += innerIndent;
                appendValue(out, element, depth + 1);
            }
            out += "\n" + indent + "]";
            return;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{\n\n" + indent + "}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                out += first ? "" : ",\n";
                first = false;
                out += innerIndent;
                appendString(out, key);
                out += " : ";
                appendValue(out, member, depth + 1);
            }
            out += "\n" + indent + "}";
            return;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded: throw CocoaError::coderInvalidValue();
    }
}

}  // namespace

std::string prettyPrintedSortedJSON(const Json& value) {
    std::string out;
    appendValue(out, value, 0);
    return out;
}

}  // namespace tandrel
