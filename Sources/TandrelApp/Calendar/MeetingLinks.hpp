#pragma once

#include <optional>
#include <string>

namespace tandrel {

// An absolute web address split into the parts the meeting-link rules test. Values only.
struct WebAddress {
    std::string scheme;  // lower-cased
    bool hasUserInfo = false;
    std::string host;    // lower-cased
    std::optional<int> port;
    std::string path;    // without query and fragment, as written
    std::string text;    // the whole address as given

    // Nothing unless the text is "scheme://authority..." without white space or control characters.
    static std::optional<WebAddress> parse(const std::string& text);
};

}  // namespace tandrel
