#pragma once

#include <optional>

#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"

namespace tandrel {

// What screen context a meeting detected in `source` may capture: that application's windows,
// in a browser only the meeting's own page. None without a source application. Pure.
std::optional<MeetingContextCaptureScope> meetingStartContextScope(const std::optional<MeetingAutoStopSource>& source,
                                                                   const AppConfig& sessionConfig);

// The settings of the moment as a meeting's processing uses them: the meeting mode's summary
// engine and the meeting's template in place of the settings' own.
AppConfig meetingProcessingConfig(AppConfig current, const std::optional<std::string>& summaryBackendOverride,
                                  const std::string& templateID);

}  // namespace tandrel
