#pragma once

#include <optional>
#include <string>

namespace tandrel {

// One documented route; "{id}" and "{job_id}" stand for path segments.
struct LocalAPIEndpointDoc {
    std::string method;
    std::string path;
    bool requiresAuth = true;
    std::string summary;
    std::optional<std::string> params;
    bool operator==(const LocalAPIEndpointDoc&) const = default;
};

struct LocalAPICurlExample {
    std::string title;
    std::string command;
    bool operator==(const LocalAPICurlExample&) const = default;
};

}  // namespace tandrel
