#pragma once

#include "MeetingPolicyKit/Detection/NormalizedMeetingURL.hpp"

#include <optional>
#include <string_view>

namespace tandrel {

// Recognises links to meetings of the known services. Two links to the same meeting that differ
// in scheme, host capitalisation, query, fragment or extra slashes get the same identity.
namespace MeetingURLNormalizer {

// The meeting identity of `text`, or none when it is no recognised meeting link. Never fails.
std::optional<NormalizedMeetingURL> normalize(std::string_view text);

}  // namespace MeetingURLNormalizer

}  // namespace tandrel
