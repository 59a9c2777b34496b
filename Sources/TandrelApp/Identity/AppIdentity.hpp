#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The application's names, compiled in. The support-directory name decides where the settings,
// the library and every other file live, so builds with different names keep separate data; it
// also names the distribution channel (AppDistributionChannel). A development build is "Velloro
// Dev" unless TANDREL_APP_SUPPORT_DIRECTORY_NAME names another folder ("Velloro Alpha" for a canary
// build), but never resolves to the release name: development data never mixes with a user's
// library.
struct AppIdentity {
    enum class BuildKind { release, development };

    static constexpr std::string_view productionSupportDirectoryName = "Velloro";
    static constexpr std::string_view supportDirectoryOverrideVariable = "TANDREL_APP_SUPPORT_DIRECTORY_NAME";

    std::string displayName;
    std::string applicationID;
    BuildKind buildKind = BuildKind::development;
    // The development override as read from the environment; ignored for a release build.
    std::optional<std::string> supportDirectoryOverride;

    // The identity this executable was built with, read with the environment of this moment.
    static AppIdentity current();

    std::string supportDirectoryName() const;
    // The session-bus name of the channel's one running instance: the application id for a
    // release build, with the channel's word added otherwise ("com.pavik.velloro.Dev" for
    // "Velloro Dev"; any character a bus name cannot hold becomes "_").
    std::string busName() const;
};

}  // namespace tandrel
