#include "TandrelApp/CloudLLMAccess/OAuthLoopbackCallbackListener.hpp"

#include <unicode/uchar.h>

#include <map>
#include <vector>

#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

NetworkOAuthLoopbackCallbackListener::NetworkOAuthLoopbackCallbackListener(std::uint16_t port, Executor& mainExecutor)
    : listener_(port, mainExecutor, limits) {}

NetworkOAuthLoopbackCallbackListener::~NetworkOAuthLoopbackCallbackListener() { listener_.cancel(); }

void NetworkOAuthLoopbackCallbackListener::start() {
    // The callbacks are read when an event arrives, so that a later assignment still counts.
    listener_.start({
        [this] {
            if (onReady) {
                onReady();
            }
        },
        [this] {
            if (onFailure) {
                onFailure();
            }
        },
        [this](std::string head, Responder respond) {
            if (onRequest) {
                onRequest(std::move(head), std::move(respond));
            }
        },
    });
}

void NetworkOAuthLoopbackCallbackListener::cancel() {
    listener_.cancel();
    onReady = nullptr;
    onFailure = nullptr;
    onRequest = nullptr;
}

namespace OAuthLoopbackCallbackParser {
namespace {

[[noreturn]] void malformed() { throw OAuthSupportError::malformedCallback(); }

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

bool isTokenCharacter(char character) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
}

int hexValue(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> strictPercentDecode(std::string_view piece) {
    std::string decoded;
    decoded.reserve(piece.size());
    for (std::size_t index = 0; index < piece.size(); ++index) {
        const auto byte = static_cast<unsigned char>(piece[index]);
        if (byte == '%') {
            if (index + 2 >= piece.size()) {
                return std::nullopt;
            }
            const int high = hexValue(piece[index + 1]);
            const int low = hexValue(piece[index + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            decoded.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        } else if (byte >= 0x21 && byte <= 0x7E) {
            decoded.push_back(static_cast<char>(byte));
        } else {
            return std::nullopt;
        }
    }
    if (!isValidUTF8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

OAuthLoopbackCallback parse(std::string_view head, std::uint16_t expectedPort) {
    constexpr std::string_view blankLine = "\r\n\r\n";
    if (head.size() > 16384 || head.size() < blankLine.size() || head.substr(head.size() - blankLine.size()) != blankLine) {
        malformed();
    }
    const std::string_view proper = head.substr(0, head.size() - blankLine.size());
    if (proper.find(blankLine) != std::string_view::npos || !isValidUTF8(proper)) {
        malformed();
    }
    const std::vector<std::string_view> lines = split(proper, "\r\n");
    const std::vector<std::string_view> requestLine = split(lines.front(), " ");
    if (requestLine.size() != 3 || requestLine[0] != "GET" || requestLine[2] != "HTTP/1.1") {
        malformed();
    }
    const std::string_view target = requestLine[1];

    std::vector<std::string> hosts;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (line.empty() || line.front() == ' ' || line.front() == '\t') {
            malformed();
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            malformed();
        }
        const std::string_view name = line.substr(0, colon);
        for (const char character : name) {
            if (!isTokenCharacter(character)) {
                malformed();
            }
        }
        const std::string value = trimmedBy(line.substr(colon + 1), [](char32_t character) {
            return character == '\t' || u_charType(static_cast<UChar32>(character)) == U_SPACE_SEPARATOR;
        });
        if (value.empty()) {
            malformed();
        }
        for (const char character : value) {
            // Multi-byte characters use bytes from 0x80 up, so a byte test finds every control character.
            const auto byte = static_cast<unsigned char>(character);
            if (byte < 0x20 || byte == 0x7F) {
                malformed();
            }
        }
        if (asciiLowercased(name) == "host") {
            hosts.push_back(value);
        }
    }
    if (hosts.size() != 1 || hosts.front() != std::string(oauthLoopbackHostName) + ":" + std::to_string(expectedPort)) {
        malformed();
    }

    if (target.empty() || target.front() != '/' || target.substr(0, 2) == "//" ||
        target.find('#') != std::string_view::npos) {
        malformed();
    }
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos || target.substr(0, question) != oauthCallbackPath) {
        malformed();
    }
    const std::string_view query = target.substr(question + 1);
    if (query.empty()) {
        malformed();
    }
    std::map<std::string, std::string> parameters;
    for (const std::string_view piece : split(query, "&")) {
        const std::size_t equals = piece.find('=');
        if (piece.empty() || equals == std::string_view::npos) {
            malformed();
        }
        const std::optional<std::string> name = strictPercentDecode(piece.substr(0, equals));
        const std::optional<std::string> value = strictPercentDecode(piece.substr(equals + 1));
        if (!name || !value || name->empty() || !parameters.emplace(*name, *value).second) {
            malformed();
        }
    }
    OAuthLoopbackCallback callback;
    const auto state = parameters.find("state");
    if (state == parameters.end() || state->second.empty()) {
        malformed();
    }
    callback.state = state->second;
    if (const auto code = parameters.find("code"); code != parameters.end()) {
        if (code->second.empty()) {
            malformed();
        }
        callback.code = code->second;
    }
    return callback;
}

}  // namespace OAuthLoopbackCallbackParser

}  // namespace tandrel
