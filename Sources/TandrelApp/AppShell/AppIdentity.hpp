#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The application's names, compiled in. The support-directory name decides where the settings,
// the library and every other file live, so builds with different names keep separate data.
// A development build may take its support-directory name from TANDREL_APP_SUPPORT_DIRECTORY_NAME,
// but never resolves to the production one: development data never mixes with a user's library.
struct AppIdentity {
    enum class Channel { production, development };

    static constexpr std::string_view productionSupportDirectoryName = "Velloro";
    static constexpr std::string_view supportDirectoryOverrideVariable = "TANDREL_APP_SUPPORT_DIRECTORY_NAME";

    std::string displayName;
    std::string applicationID;
    Channel channel = Channel::development;
    // The development override as read from the environment; ignored for production.
    std::optional<std::string> supportDirectoryOverride;

    // The identity this executable was built with, read with the environment of this moment.
    static AppIdentity current();

    std::string supportDirectoryName() const;
    std::string_view channelName() const { return channel == Channel::production ? "production" : "development"; }
};

}  // namespace tandrel
