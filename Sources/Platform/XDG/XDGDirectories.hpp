#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The per-user folders of the XDG base directory rules, resolved by one rule for all of them:
// an XDG_*_HOME variable counts only when it holds an absolute path (a relative value is ignored,
// as the rules say); otherwise the folder sits under the home, which is $HOME when absolute, else
// the home of the user's account. Without any home there is no folder: never one relative to the
// working directory. Under test isolation the isolation root is the home and the environment is
// not consulted at all, so no test reaches the user's own files.
enum class XDGFolder {
    data,       // $XDG_DATA_HOME, ~/.local/share
    config,     // $XDG_CONFIG_HOME, ~/.config
    cache,      // $XDG_CACHE_HOME, ~/.cache
    state,      // $XDG_STATE_HOME, ~/.local/state
    runtime,    // $XDG_RUNTIME_DIR; it has no fallback, and none under test isolation
    autostart,  // "autostart" in the config folder
};

// What the resolution reads, as a value: the programs take the process's, tests give their own.
struct XDGEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> dataHome;
    std::optional<std::string> configHome;
    std::optional<std::string> cacheHome;
    std::optional<std::string> runtimeDirectory;
    // The home directory of the user's account (passwd), if it has one.
    std::optional<std::string> accountHome;
    std::optional<std::filesystem::path> isolationRoot;
    std::optional<std::string> stateHome = std::nullopt;

    // The process's environment of this moment, its account and its test isolation root.
    static XDGEnvironment current();
};

// The home: the isolation root, else $HOME when absolute, else the account's when absolute.
std::optional<std::filesystem::path> userHomeDirectory(const XDGEnvironment& environment = XDGEnvironment::current());

// Computes only; creates nothing.
std::optional<std::filesystem::path> xdgFolder(XDGFolder folder,
                                               const XDGEnvironment& environment = XDGEnvironment::current());

// What a user sets so that `folder` resolves, for messages: "HOME (or XDG_DATA_HOME)".
std::string_view xdgFolderVariables(XDGFolder folder);

}  // namespace tandrel::platform
