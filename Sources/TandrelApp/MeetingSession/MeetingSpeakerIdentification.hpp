#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityConfig.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityVerdict.hpp"
#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSpeakerOutcome.hpp"

namespace tandrel {

// The speakers of one audio channel: the label every cluster shows and one outcome per cluster,
// in cluster order; `identificationEnabled` when the clusters were matched against voice profiles.
struct SpeakerIdentification {
    std::map<std::string, std::string> labels;
    std::vector<MeetingSpeakerOutcome> speakers;
    bool identificationEnabled = false;
};

// Turns diarization clusters into labelled speakers. Pure; also used outside a meeting session
// (audio import, re-transcription, voice samples), which is why it is not tied to one.
namespace MeetingSpeakerIdentification {

// The thresholds every meeting passes; the fields' defaults are those values.
inline SpeakerIdentityConfig defaultIdentityConfig() { return {}; }

// One cluster per speaker id, ordered by the speaker's first appearance in time, with its speech
// seconds and its embedding: the database's, at unit length, when a database is given (empty for
// an id it lacks); without a database, empty (the diarizer's segments carry no embedding).
std::vector<SpeakerClusterSample> clusterSamples(const std::vector<TimedSpeakerSegment>& segments,
                                                 const std::optional<std::map<std::string, std::vector<float>>>& speakerDatabase);

// The system channel: owner bleed is "You", a valid unused profile name labels its cluster, then
// a profile's alias ("Speaker " + alias), then "Speaker 1", "Speaker 2", ... for the rest.
SpeakerIdentification buildIdentification(const std::vector<SpeakerClusterSample>& clusters,
                                          const std::vector<SpeakerIdentityVerdict>& verdicts, bool identificationEnabled);

// The microphone channel: as the system channel, but a cluster that sounds like a named system
// speaker (cosine ≥ 0.75) takes that speaker's label as echo, numbers start at
// `startingSpeakerNumber` and the fallback label is "You".
SpeakerIdentification buildMicIdentification(const std::vector<SpeakerClusterSample>& clusters,
                                             const std::vector<SpeakerIdentityVerdict>& verdicts, bool identificationEnabled,
                                             const std::vector<MeetingSpeakerOutcome>& systemOutcomes, int startingSpeakerNumber);

// "mic:" before every speaker id, so that both channels share one key space.
std::vector<TimedSpeakerSegment> micPrefixedSegments(const std::vector<TimedSpeakerSegment>& segments);
std::optional<std::map<std::string, std::vector<float>>> micPrefixedDatabase(
    const std::optional<std::map<std::string, std::vector<float>>>& database);

// One above the largest number of a "Speaker N" label; 1 when none has a number.
int nextSpeakerNumber(const std::map<std::string, std::string>& labels);

// The profiles with the meeting's own owner voice added as the owner, at unit length, when no
// stored profile is the owner and the embedding is present and not empty.
std::vector<KnownSpeakerProfile> withFreshOwnerProfile(std::vector<KnownSpeakerProfile> profiles,
                                                       const std::optional<std::vector<float>>& freshOwnerEmbedding);

}  // namespace MeetingSpeakerIdentification

}  // namespace tandrel
