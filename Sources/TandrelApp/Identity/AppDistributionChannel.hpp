#pragma once

#include <string_view>

namespace tandrel {

// The channel a build is distributed on. Sensitive diagnostic capture and the development
// completion signal exist only outside production; the meeting library import only in production.
enum class AppDistributionChannel { production, dev, canary };

// "Velloro Dev" is dev, "Velloro Alpha" canary, any other name production; surrounding white
// space does not count.
AppDistributionChannel appDistributionChannel(std::string_view applicationName);

// The channel of the running build, from its support-directory name, read anew on every call.
AppDistributionChannel currentAppDistributionChannel();

}  // namespace tandrel
