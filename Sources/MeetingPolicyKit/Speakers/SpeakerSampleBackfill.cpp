#include "MeetingPolicyKit/Speakers/SpeakerSampleBackfill.hpp"

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"

namespace tandrel {

template <>
std::optional<SpeakerSampleBackfill::Channel> fromRawValue<SpeakerSampleBackfill::Channel>(std::string_view raw) {
    if (raw == "system") {
        return SpeakerSampleBackfill::Channel::system;
    }
    if (raw == "mic") {
        return SpeakerSampleBackfill::Channel::mic;
    }
    return std::nullopt;
}

}  // namespace tandrel

namespace tandrel::SpeakerSampleBackfill {

std::string_view rawValue(Channel value) { return value == Channel::mic ? "mic" : "system"; }

std::optional<SourceSelection> selectSource(const std::vector<SourceCandidate>& candidates, std::string_view micPrefix) {
    const SourceCandidate* best = nullptr;
    for (const SourceCandidate& candidate : candidates) {
        if (!candidate.hasUsableAudio || !(candidate.speechSeconds > 0)) {
            continue;
        }
        if (best == nullptr || candidate.speechSeconds > best->speechSeconds ||
            (candidate.speechSeconds == best->speechSeconds && candidate.meetingID > best->meetingID)) {
            best = &candidate;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return SourceSelection{best->meetingID, best->clusterKey, channel(best->clusterKey, micPrefix), best->speechSeconds};
}

Channel channel(std::string_view clusterKey, std::string_view micPrefix) {
    return clusterKey.starts_with(micPrefix) ? Channel::mic : Channel::system;
}

std::optional<ClusterMatch> matchCluster(const std::vector<SpeakerClusterSample>& clusters,
                                         const std::vector<float>& profileEmbedding, double minSimilarity) {
    if (profileEmbedding.empty()) {
        return std::nullopt;
    }
    std::optional<ClusterMatch> best;
    for (const SpeakerClusterSample& cluster : clusters) {
        if (cluster.embedding.empty()) {
            continue;
        }
        const double similarity = SpeakerIdentityResolver::cosineSimilarity(cluster.embedding, profileEmbedding);
        if (similarity >= minSimilarity && (!best || similarity > best->similarity)) {
            best = ClusterMatch{cluster.clusterKey, similarity};
        }
    }
    return best;
}

}  // namespace tandrel::SpeakerSampleBackfill
