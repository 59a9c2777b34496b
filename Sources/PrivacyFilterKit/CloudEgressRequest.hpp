#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {

// An HTTP request about to leave for a cloud destination, as the privacy boundary inspects it.
struct CloudEgressRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

}  // namespace tandrel
