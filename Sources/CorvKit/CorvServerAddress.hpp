#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The knowledge-base server address a user types, made into a base URL.
namespace CorvServerAddress {

inline constexpr std::string_view defaultDisplayAddress = "127.0.0.1:7001";

// Trimmed; empty gives the default base URL. Without "://" the text is taken as plain HTTP on
// port 7001 unless it names a port. Only http and https with a host and no user, password, query
// or fragment are accepted; the scheme is lower-cased and trailing slashes of the path dropped.
std::optional<std::string> normalize(std::string_view typed);

}  // namespace CorvServerAddress

}  // namespace tandrel
