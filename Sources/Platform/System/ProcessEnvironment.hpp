#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The value of one variable of the process environment at this moment; none when it is not set.
// An empty value is returned as the empty text. Any thread (the environment is not written after
// start-up).
std::optional<std::string> environmentValue(std::string_view name);

}  // namespace tandrel::platform
