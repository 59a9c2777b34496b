#include "MeetingPolicyKit/Speakers/MicSpeakerSplitter.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "MeetingPolicyKit/Speakers/MicEchoSuppressor.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerAttribution.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"

namespace tandrel {

StaticText micSplitOutcomeToken(MicSplitOutcome outcome) {
    switch (outcome) {
        case MicSplitOutcome::split: return "split";
        case MicSplitOutcome::noAnchor: return "no_anchor";
        case MicSplitOutcome::singleVoice: return "single_voice";
        case MicSplitOutcome::belowGuestFloor: return "below_guest_floor";
        case MicSplitOutcome::insufficientSeparation: return "insufficient_separation";
    }
    return "no_anchor";
}

namespace {

using SpeakerIdentityResolver::cosineSimilarity;
using SpeakerIdentityResolver::l2Normalized;

enum class Voice { owner, guest, echo };

struct GuestGroup {
    std::vector<double> sum;
    std::vector<EchoRange> spans;
    std::vector<float> centroid() const {
        std::vector<float> mean(sum.begin(), sum.end());
        return l2Normalized(mean);
    }
};

// Seconds covered by the spans, overlaps counted once.
double coveredSeconds(const std::vector<EchoRange>& spans) {
    double total = 0;
    for (const auto& range : MicEchoSuppressor::mergedRanges(spans)) total += range.upperBound() - range.lowerBound();
    return total;
}

bool soundsLikeSystemAudio(double echoSimilarity, double ownerSimilarity, const SpeakerIdentityConfig& config) {
    if (echoSimilarity >= config.echoVetoSimilarity) return true;
    return echoSimilarity >= config.ownerSplitSimilarity && !(ownerSimilarity > echoSimilarity + config.ownerEchoMargin);
}

}  // namespace

namespace MicSpeakerSplitter {

MicSplitResult split(const std::vector<MicDiarSegment>& segments, const std::vector<MicEmbeddingWindow>& windows,
                     const std::vector<float>& ownerEmbedding, const std::vector<std::vector<float>>& systemEmbeddings,
                     const SpeakerIdentityConfig& config) {
    MicSplitResult result;
    if (ownerEmbedding.empty() || windows.empty()) {
        result.decision.outcome = MicSplitOutcome::noAnchor;
        return result;
    }
    const std::vector<float> owner = l2Normalized(ownerEmbedding);

    // The voice of each window, and for a guest window the group it joined.
    struct Classified {
        const MicEmbeddingWindow* window;
        Voice voice;
        std::size_t group = 0;
    };
    std::vector<Classified> classified;
    std::vector<GuestGroup> groups;
    std::vector<EchoRange> echo;
    for (const auto& window : windows) {
        if (window.embedding.empty()) continue;
        const std::vector<float> embedding = l2Normalized(window.embedding);
        const double ownerSimilarity = cosineSimilarity(embedding, owner);
        double echoSimilarity = 0;
        for (const auto& system : systemEmbeddings) echoSimilarity = std::max(echoSimilarity, cosineSimilarity(embedding, system));
        if (!systemEmbeddings.empty() && soundsLikeSystemAudio(echoSimilarity, ownerSimilarity, config)) {
            classified.push_back({&window, Voice::echo});
            ++result.decision.echoWindowCount;
            if (window.end >= window.start) echo.emplace_back(window.start, window.end);
            continue;
        }
        if (ownerSimilarity >= config.ownerSplitSimilarity) {
            classified.push_back({&window, Voice::owner});
            ++result.decision.ownerWindowCount;
            continue;
        }
        ++result.decision.guestWindowCount;
        std::optional<std::size_t> best;
        double bestSimilarity = 0;
        for (std::size_t index = 0; index < groups.size(); ++index) {
            const double similarity = cosineSimilarity(embedding, groups[index].centroid());
            if (similarity >= config.micGuestMergeSimilarity && (!best || similarity > bestSimilarity)) {
                best = index;
                bestSimilarity = similarity;
            }
        }
        if (!best) {
            groups.push_back({std::vector<double>(embedding.size(), 0.0), {}});
            best = groups.size() - 1;
        }
        auto& group = groups[*best];
        if (group.sum.size() == embedding.size()) {
            for (std::size_t index = 0; index < embedding.size(); ++index) group.sum[index] += embedding[index];
        }
        if (window.end >= window.start) group.spans.emplace_back(window.start, window.end);
        classified.push_back({&window, Voice::guest, *best});
    }
    result.echoRanges = MicEchoSuppressor::mergedRanges(std::move(echo));

    // Guest groups that hold enough speech and stand apart from the owner, numbered in order.
    std::map<std::size_t, std::string> guestIDs;
    bool anyQualifying = false;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const double seconds = coveredSeconds(groups[index].spans);
        if (seconds < config.guestMinSpeechSeconds) continue;
        anyQualifying = true;
        const std::vector<float> centroid = groups[index].centroid();
        if (1.0 - cosineSimilarity(centroid, owner) < config.micGuestSeparationFloor) continue;
        const std::string id = "guest" + std::to_string(guestIDs.size() + 1);
        guestIDs.emplace(index, id);
        result.speakerDatabase.emplace(id, centroid);
        result.decision.guestSpeechSeconds += seconds;
    }
    result.decision.guestClusterCount = static_cast<int>(guestIDs.size());
    if (result.decision.guestWindowCount == 0) {
        result.decision.outcome = MicSplitOutcome::singleVoice;
    } else if (!anyQualifying) {
        result.decision.outcome = MicSplitOutcome::belowGuestFloor;
    } else if (guestIDs.empty()) {
        result.decision.outcome = MicSplitOutcome::insufficientSeparation;
    } else {
        result.decision.outcome = MicSplitOutcome::split;
    }
    if (result.decision.outcome != MicSplitOutcome::split) {
        result.speakerDatabase.clear();
        return result;
    }

    result.didSplit = true;
    result.speakerDatabase.emplace("owner", owner);
    // Each segment goes to the voice whose windows overlap it most; one no window covers stays the owner's.
    std::vector<SpeakerTurn> voices;
    for (const auto& entry : classified) {
        std::string key = "owner";
        if (entry.voice == Voice::echo) {
            key.clear();
        } else if (entry.voice == Voice::guest && guestIDs.contains(entry.group)) {
            key = guestIDs.at(entry.group);
        }
        voices.push_back({std::move(key), entry.window->start, entry.window->end});
    }
    std::vector<AttributableSegment> spans;
    for (const auto& segment : segments) spans.push_back({segment.start, segment.end});
    const auto assignments = SpeakerAttribution::assign(spans, voices, {});
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::string voice = assignments[index].speakerKey.value_or("owner");
        if (voice.empty()) continue;  // echo
        result.segments.push_back({voice, segments[index].start, segments[index].end, segments[index].embedding});
    }
    return result;
}

}  // namespace MicSpeakerSplitter

namespace MicSplitEvidenceGuard {

Decision evaluate(const std::vector<SpeakerClusterSample>& survivingClusters, const SpeakerIdentityConfig& config) {
    std::vector<const SpeakerClusterSample*> voiced;
    std::vector<const SpeakerClusterSample*> qualifying;
    for (const auto& cluster : survivingClusters) {
        if (cluster.embedding.empty()) continue;
        voiced.push_back(&cluster);
        if (cluster.speechSeconds >= config.guestMinSpeechSeconds) qualifying.push_back(&cluster);
    }
    Decision decision;
    decision.qualifyingClusterCount = static_cast<int>(qualifying.size());
    if (voiced.size() < 2) {
        decision.outcome = MicSplitOutcome::singleVoice;
        return decision;
    }
    if (qualifying.size() < 2) {
        decision.outcome = MicSplitOutcome::belowGuestFloor;
        return decision;
    }
    for (std::size_t a = 0; a < qualifying.size(); ++a) {
        for (std::size_t b = a + 1; b < qualifying.size(); ++b) {
            if (1.0 - cosineSimilarity(qualifying[a]->embedding, qualifying[b]->embedding) < config.micGuestSeparationFloor) {
                decision.outcome = MicSplitOutcome::insufficientSeparation;
                return decision;
            }
        }
    }
    decision.shouldSplit = true;
    decision.outcome = MicSplitOutcome::split;
    return decision;
}

}  // namespace MicSplitEvidenceGuard

}  // namespace tandrel
