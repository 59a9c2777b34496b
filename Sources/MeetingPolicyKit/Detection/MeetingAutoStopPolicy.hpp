#pragma once

#include "MeetingPolicyKit/Detection/MeetingAutoStopEndSignal.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <optional>

namespace tandrel {

// The static rules of auto-stop.
namespace MeetingAutoStopPolicy {

// Whether `candidate` is the meeting of `source`: by candidate id, then suppression id, then
// meeting address.
bool matches(const MeetingCandidate& candidate, const MeetingAutoStopSource& source);

// Whether the source's application (or a process under its bundle identifier) captures input
// or holds the microphone or camera in `context`.
bool sourceHoldsMedia(const MeetingAutoStopSource& source, const MeetingAutoStopSignalContext& context);

// A clear sign that the meeting is over: its application quit, it released the microphone and
// camera after having held them, or its browser tab closed; none when the pass cannot tell.
std::optional<MeetingAutoStopEndSignal> endSignal(const MeetingAutoStopSource& source,
                                                  const MeetingAutoStopSignalContext& context,
                                                  bool sawSourceHoldingMedia);

// Whether the candidate shows an application capturing audio for it.
bool isLiveMeetingMediaCandidate(const MeetingCandidate& candidate);

}  // namespace MeetingAutoStopPolicy

}  // namespace tandrel
