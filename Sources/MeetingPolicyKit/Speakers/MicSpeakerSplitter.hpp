#pragma once

#include <map>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/EchoRange.hpp"
#include "MeetingPolicyKit/Speakers/MicDiarSegment.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityConfig.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// Why the microphone channel was or was not split into several voices.
enum class MicSplitOutcome { split, noAnchor, singleVoice, belowGuestFloor, insufficientSeparation };

// "split", "no_anchor", "single_voice", "below_guest_floor", "insufficient_separation".
StaticText micSplitOutcomeToken(MicSplitOutcome outcome);

// One embedding of the microphone diarizer's sliding windows, in seconds on the meeting timeline.
struct MicEmbeddingWindow {
    double start = 0;
    double end = 0;
    std::vector<float> embedding;
};

struct MicSplitDecision {
    MicSplitOutcome outcome = MicSplitOutcome::noAnchor;
    int ownerWindowCount = 0;
    int guestWindowCount = 0;
    int echoWindowCount = 0;
    int guestClusterCount = 0;
    double guestSpeechSeconds = 0;
};

struct MicSplitResult {
    bool didSplit = false;
    // The owner's segments carry the id "owner", guests "guest1", "guest2", ... Echo is left out.
    std::vector<MicDiarSegment> segments;
    std::map<std::string, std::vector<float>> speakerDatabase;
    std::vector<EchoRange> echoRanges;
    MicSplitDecision decision;
};

// Splits the microphone channel into the owner and guests in the room, anchored on the owner's
// voice. Pure; safe on any thread.
namespace MicSpeakerSplitter {

// Each window with an embedding is echo when it sounds like the system audio (as the owner sample
// selection judges microphone clusters), else the owner's when at least `ownerSplitSimilarity`
// like the owner, else a guest's. Guest windows group greedily at `micGuestMergeSimilarity`; a
// group is a guest with at least `guestMinSpeechSeconds` of speech and at least
// `micGuestSeparationFloor` of cosine distance from the owner. With a guest, each segment takes
// the voice whose windows overlap it most (SpeakerAttribution), the owner's when no window covers
// it. The echo ranges are returned whether or not the channel splits.
MicSplitResult split(const std::vector<MicDiarSegment>& segments, const std::vector<MicEmbeddingWindow>& windows,
                     const std::vector<float>& ownerEmbedding, const std::vector<std::vector<float>>& systemEmbeddings,
                     const SpeakerIdentityConfig& config);

}  // namespace MicSpeakerSplitter

// Decides from the microphone clusters alone, without an owner anchor, whether the microphone
// heard several voices. Pure; safe on any thread.
namespace MicSplitEvidenceGuard {

struct Decision {
    bool shouldSplit = false;
    MicSplitOutcome outcome = MicSplitOutcome::singleVoice;
    int qualifyingClusterCount = 0;
};

// Qualifying clusters have an embedding and at least `guestMinSpeechSeconds` of speech. A split
// needs two of them, every pair at least `micGuestSeparationFloor` apart in cosine distance.
Decision evaluate(const std::vector<SpeakerClusterSample>& survivingClusters, const SpeakerIdentityConfig& config);

}  // namespace MicSplitEvidenceGuard

}  // namespace tandrel
