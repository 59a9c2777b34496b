#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Concurrency/Task.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingCapturedVisualContext.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

// What the automatic summary of a stop may use, frozen once. An authorisation is present only
// with the configuration it was granted against; visual context is non-empty only when the
// current consent still covers the scope it was captured under.
struct MeetingStopSummaryDecision {
    std::optional<AppConfig> config;
    std::optional<MeetingProcessingAuthorization> authorization;
    std::optional<std::string> manualNotes;  // as the source returned them
    std::string visualContext;
};

struct MeetingStopSummaryAuthorizationPolicy {
    using ManualNotesProvider = std::function<Task<std::optional<std::string>>()>;
    using ConfigProvider = std::function<Task<std::optional<AppConfig>>()>;

    // Never throws: a failing configuration source counts as none, a denial as no authorisation.
    static Task<MeetingStopSummaryDecision> resolve(MeetingCapturedVisualContext locallyCapturedVisualContext,
                                                    std::optional<MeetingContextCaptureScope> captureScope,
                                                    ManualNotesProvider manualNotesProvider, ConfigProvider currentConfig);
};

}  // namespace tandrel
