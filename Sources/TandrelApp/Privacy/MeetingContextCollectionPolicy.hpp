#pragma once

#include <optional>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"

namespace tandrel {

namespace MeetingContextCollectionPolicy {

// The scope narrowed to what the configuration allows: none when screen context is off, no
// scope was given, its application is sensitive or the visual-context consent does not
// authorise the meeting destination. The result lists the configured sensitive applications and
// carries the grant it was allowed under (none for a local destination).
std::optional<MeetingContextCaptureScope> authorizedScope(const AppConfig& config,
                                                          const std::optional<MeetingContextCaptureScope>& scope);

}  // namespace MeetingContextCollectionPolicy

}  // namespace tandrel
