#pragma once

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// Whether notes may be made again without the user asking (e.g. after the transcript was edited):
// exactly when a summary of the transcript at the end of a recording would be authorised by the
// configuration as it is now. Stateless.
struct MeetingAutoNotesPolicy {
    static bool allowsAutomaticProcessing(const AppConfig& config);
};

}  // namespace tandrel
