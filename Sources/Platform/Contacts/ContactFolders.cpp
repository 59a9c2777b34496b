#include "Platform/Contacts/ContactFolders.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// RFC 6350 3.2: a line that starts with a space or a tab continues the previous one.
std::vector<std::string> unfoldedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string unescaped(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? '\n' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::optional<std::string> base64Decoded(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=' || std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned int>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

std::optional<std::string> readFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw SystemError(errno != 0 ? errno : EACCES, "Could not read the address-book card " + file.string());
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

ContactFolders::ContactFolders(std::vector<fs::path> roots) : roots_(std::move(roots)) {}

bool ContactFolders::isReadable() const
{
    return std::any_of(roots_.begin(), roots_.end(), [](const fs::path& root) {
        std::error_code error;
        fs::directory_iterator entries(root, error);
        return !error;
    });
}

std::vector<ContactCard> ContactFolders::parse(const std::string& text, const std::string& fallbackIdentifier)
{
    std::vector<ContactCard> cards;
    std::optional<ContactCard> card;
    for (const std::string& line : unfoldedLines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string head = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        // A group prefix ("item1.EMAIL") does not change the property.
        std::string name = head.substr(0, head.find(';'));
        if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
            name = name.substr(dot + 1);
        }
        name = lower(name);
        const std::string parameters = lower(head.find(';') != std::string::npos ? head.substr(head.find(';')) : "");
        if (name == "begin" && lower(value) == "vcard") {
            card = ContactCard{};
        } else if (!card) {
            continue;
        } else if (name == "end" && lower(value) == "vcard") {
            if (card->identifier.empty()) {
                card->identifier = fallbackIdentifier;
            }
            cards.push_back(std::move(*card));
            card.reset();
        } else if (name == "uid") {
            card->identifier = unescaped(value);
        } else if (name == "fn") {
            card->formattedName = unescaped(value);
        } else if (name == "email") {
            card->emails.push_back(unescaped(value));
        } else if (name == "photo") {
            const std::string lowered = lower(value);
            if (lowered.rfind("data:", 0) == 0 && lowered.find(";base64,") != std::string::npos) {
                card->photo = base64Decoded(value.substr(lowered.find(";base64,") + 8));
            } else if (parameters.find("encoding=b") != std::string::npos) {
                card->photo = base64Decoded(value);
            }
        }
    }
    return cards;
}

std::vector<ContactCard> ContactFolders::cardsWithAddress(const std::string& address) const
{
    const std::string wanted = lower(address);
    std::vector<ContactCard> matches;
    for (const fs::path& root : roots_) {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
            if (entry->path().extension() == ".vcf") {
                files.push_back(entry->path());
            }
        }
        if (error && error != std::errc::no_such_file_or_directory) {
            throw SystemError(error.value(), "Could not list the address book " + root.string());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            for (ContactCard& card : parse(*readFile(file), file.string())) {
                if (std::any_of(card.emails.begin(), card.emails.end(),
                                [&](const std::string& email) { return lower(email) == wanted; })) {
                    matches.push_back(std::move(card));
                }
            }
        }
    }
    return matches;
}

}  // namespace tandrel::platform
