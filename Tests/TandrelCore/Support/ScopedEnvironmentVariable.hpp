#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tandrel::testing {

// The variable set (or removed, for none) while the value lives; the earlier state restored after.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* earlier = std::getenv(name_.c_str())) {
            earlier_ = earlier;
        }
        apply(value);
    }
    ~ScopedEnvironmentVariable() { apply(earlier_); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> earlier_;
};

}  // namespace tandrel::testing
