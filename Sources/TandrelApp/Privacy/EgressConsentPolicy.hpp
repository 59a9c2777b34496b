#pragma once

#include <optional>
#include <set>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Configuration/EgressDataClass.hpp"

namespace tandrel {

// Which stored consents let which data go where. Pure functions of the configuration; any thread;
// none of them fails.
namespace EgressConsentPolicy {

// What a meeting-transcript consent must cover.
std::set<EgressDataClass> meetingTextDataClasses();

// The fingerprint of the configured meeting destination when it is remote: provider = backend
// id, endpoint = canonical destination URL, wire format of the backend. None for a destination in
// the application, on the loopback interface or unknown, and none when no well-formed, current
// fingerprint can be built (plain http to a remote host, an address with a user or a fragment).
std::optional<EgressDestinationFingerprint> meetingDestination(const AppConfig& config);

// True for a destination in the application or on the loopback interface; otherwise only when
// the stored consent authorises its classes for the current meeting fingerprint.
bool meetingTranscriptAuthorized(const AppConfig& config);
bool meetingVisualContextAuthorized(const AppConfig& config);

// A new grant (schema 1, a fresh grant id) of `dataClasses` for the current meeting fingerprint,
// meeting transcripts always together with notes and metadata; none without a fingerprint.
std::optional<EgressConsentRecord> meetingConsentRecord(const AppConfig& config, std::set<EgressDataClass> dataClasses);

// The classes and destination a computer-use consent must cover: the planner on the ChatGPT
// account backend. Screenshots are not among them: they never leave the machine.
std::set<EgressDataClass> computerUseDataClasses();
EgressDestinationFingerprint computerUseDestination();
bool computerUseAuthorized(const AppConfig& config);

}  // namespace EgressConsentPolicy

}  // namespace tandrel
