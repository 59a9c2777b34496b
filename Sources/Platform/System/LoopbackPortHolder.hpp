#pragma once

#include <cstdint>
#include <optional>

namespace tandrel::platform {

// The process that listens on TCP `port` of the IPv4 loopback address (or of every IPv4 address),
// as far as /proc tells: none when nothing listens there, or when the listener belongs to a
// process whose descriptors this user may not read. Any thread.
std::optional<std::int64_t> processListeningOnLoopbackPort(std::uint16_t port);

}  // namespace tandrel::platform
