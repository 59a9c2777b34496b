#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The test harness sets this variable so that a process keeps every file under a fresh folder of
// its own and keeps secrets in memory. A release build refuses to run with it set
// (testIsolationRefusal), so that a stray variable can never hide a user's library or keys.
inline constexpr std::string_view testIsolationVariable = "TANDREL_TEST_ISOLATION";

// Whether the variable is set (to anything but the empty text) in the process environment now.
bool testIsolationRequested();

// "<temp>/tandrel-test-isolation/process-<pid>-<UUID>" when requested at first use, else none;
// fixed for the life of the process. Computes only; creates nothing.
const std::optional<std::filesystem::path>& testIsolationRoot();

// The message a release build of `programName` stops with when test isolation is requested,
// else none.
std::optional<std::string> testIsolationRefusal(bool releaseBuild, std::string_view programName);

}  // namespace tandrel::platform
