#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tandrel {

// Base of every error the system reports: a domain, a numeric code and the user-facing
// description. Subclasses add the case of their own error type. It lives at the bottom of
// the module graph because the concurrency runtime already throws errors of its own.
class Error : public std::exception {
public:
    Error(std::string domain, std::int64_t code, std::string description);

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

}  // namespace tandrel
