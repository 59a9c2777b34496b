#include "TandrelCore/Foundation/CanonicalJSON.hpp"

#include <cstdio>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

void appendValue(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {  // nlohmann::json keeps keys sorted
                if (!first) {
                    out += ',';
                }
                first = false;
                appendCanonicalJSONString(out, key);
                out += ':';
                appendValue(out, member);
            }
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                appendValue(out, value[i]);
            }
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            appendCanonicalJSONString(out, value.get_ref<const std::string&>());
            return;
        default:
            out += value.dump();  // numbers, booleans and null have one form
            return;
    }
}

}  // namespace

void appendCanonicalJSONString(std::string& out, const std::string& text) {
    if (!isValidUTF8(text)) {
        throw nlohmann::json::type_error::create(316, "string is not valid UTF-8", nullptr);
    }
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string canonicalJSON(const nlohmann::json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

}  // namespace tandrel
