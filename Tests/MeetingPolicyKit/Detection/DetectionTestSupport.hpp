#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopVerdict.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/MeetingPromptDecision.hpp"

#include <ostream>
#include <set>
#include <string>

namespace tandrel {

// Explicit moments of the tests: seconds after a fixed base time.
inline DetectionDate at(double seconds) {
    return *dateFromSecondsSinceReferenceDate(700'000'000.0 + seconds);
}

// A candidate with the given identity and evidence; the other fields do not matter to the rule
// under test.
inline MeetingCandidate candidateWith(std::string id, std::set<MeetingCandidate::Evidence> evidence,
                                      std::optional<std::string> suppressionID = std::nullopt) {
    return MeetingCandidate(std::move(id), MeetingCandidate::Platform::zoom, "Zoom", std::nullopt, std::move(evidence),
                            at(0), std::nullopt, std::nullopt, "us.zoom.xos", 4242, std::move(suppressionID));
}

inline void PrintTo(const MeetingAutoStopVerdict& verdict, std::ostream* out) { *out << verdict.traceToken(); }

inline void PrintTo(const MeetingPromptDecision& decision, std::ostream* out) {
    *out << rawValue(decision.action) << "/" << rawValue(decision.reason) << " candidate "
         << (decision.candidate ? decision.candidate->id : std::string("none"));
}

}  // namespace tandrel
