#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/XDG/XDGDirectories.hpp"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

struct Expected {
    std::optional<fs::path> home, data, config, cache, runtime, autostart;
};

struct Case {
    const char* name;
    XDGEnvironment environment;
    Expected expected;
};

TEST(XDGDirectories, ResolveEveryFolderByOneRule) {
    const Case cases[] = {
        {"only HOME", {"/home/ana", {}, {}, {}, {}, {}, {}},
         {"/home/ana", "/home/ana/.local/share", "/home/ana/.config", "/home/ana/.cache", {}, "/home/ana/.config/autostart"}},
        {"absolute XDG variables win",
         {"/home/ana", "/d", "/c", "/k", "/run/user/7", {}, {}},
         {"/home/ana", "/d", "/c", "/k", "/run/user/7", "/c/autostart"}},
        {"relative XDG variables are ignored",
         {"/home/ana", "data", "./config", "cache", "run", {}, {}},
         {"/home/ana", "/home/ana/.local/share", "/home/ana/.config", "/home/ana/.cache", {}, "/home/ana/.config/autostart"}},
        {"empty XDG variables are ignored",
         {"/home/ana", "", "", "", "", {}, {}},
         {"/home/ana", "/home/ana/.local/share", "/home/ana/.config", "/home/ana/.cache", {}, "/home/ana/.config/autostart"}},
        {"no HOME: the account's home", {{}, {}, {}, {}, {}, "/home/acct", {}},
         {"/home/acct", "/home/acct/.local/share", "/home/acct/.config", "/home/acct/.cache", {}, "/home/acct/.config/autostart"}},
        {"relative HOME: the account's home", {"ana", {}, {}, {}, {}, "/home/acct", {}},
         {"/home/acct", "/home/acct/.local/share", "/home/acct/.config", "/home/acct/.cache", {}, "/home/acct/.config/autostart"}},
        {"no home at all: no folder, never one under the working directory", {{}, {}, {}, {}, {}, {}, {}},
         {{}, {}, {}, {}, {}, {}}},
        {"relative HOME and account home: no folder", {"ana", {}, {}, {}, {}, "acct", {}}, {{}, {}, {}, {}, {}, {}}},
        {"no home, absolute variables still count", {{}, "/d", "/c", {}, "/run/user/7", {}, {}},
         {{}, "/d", "/c", {}, "/run/user/7", "/c/autostart"}},
        {"isolation replaces the home and every variable",
         {"/home/ana", "/d", "/c", "/k", "/run/user/7", "/home/acct", "/tmp/iso"},
         {"/tmp/iso", "/tmp/iso/.local/share", "/tmp/iso/.config", "/tmp/iso/.cache", {}, "/tmp/iso/.config/autostart"}},
        {"isolation without any home", {{}, {}, {}, {}, {}, {}, "/tmp/iso"},
         {"/tmp/iso", "/tmp/iso/.local/share", "/tmp/iso/.config", "/tmp/iso/.cache", {}, "/tmp/iso/.config/autostart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userHomeDirectory(c.environment), c.expected.home);
        EXPECT_EQ(xdgFolder(XDGFolder::data, c.environment), c.expected.data);
        EXPECT_EQ(xdgFolder(XDGFolder::config, c.environment), c.expected.config);
        EXPECT_EQ(xdgFolder(XDGFolder::cache, c.environment), c.expected.cache);
        EXPECT_EQ(xdgFolder(XDGFolder::runtime, c.environment), c.expected.runtime);
        EXPECT_EQ(xdgFolder(XDGFolder::autostart, c.environment), c.expected.autostart);
    }
}

TEST(XDGDirectories, StateFolderFollowsTheSameRule) {
    XDGEnvironment environment{"/home/ana", {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(xdgFolder(XDGFolder::state, environment), fs::path("/home/ana/.local/state"));
    environment.stateHome = "/s";
    EXPECT_EQ(xdgFolder(XDGFolder::state, environment), fs::path("/s"));
    environment.stateHome = "state";
    EXPECT_EQ(xdgFolder(XDGFolder::state, environment), fs::path("/home/ana/.local/state"));
    environment.stateHome = "/s";
    environment.isolationRoot = "/tmp/iso";
    EXPECT_EQ(xdgFolder(XDGFolder::state, environment), fs::path("/tmp/iso/.local/state"));
    EXPECT_EQ(xdgFolderVariables(XDGFolder::state), "HOME (or XDG_STATE_HOME)");
}

// The process's environment is what the programs resolve with.
TEST(XDGDirectories, CurrentReadsTheProcessEnvironment) {
    const std::optional<std::string> saved = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
    const XDGEnvironment environment = XDGEnvironment::current();
    saved ? setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(environment.configHome, "/elsewhere/config");
    EXPECT_EQ(xdgFolder(XDGFolder::autostart, environment), fs::path("/elsewhere/config/autostart"));
}

}  // namespace
}  // namespace tandrel::platform
