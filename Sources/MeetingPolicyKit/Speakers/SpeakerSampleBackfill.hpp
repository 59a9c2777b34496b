#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"

// Where to cut a missing voice sample for an existing profile: which kept recording and track,
// and which cluster of a fresh diarization of that track is the profile's voice. Pure; safe on
// any thread.
namespace tandrel::SpeakerSampleBackfill {

// The audio track of a cluster; stored as its raw text.
enum class Channel { system, mic };

std::string_view rawValue(Channel channel);

// One appearance of the profile in a kept recording.
struct SourceCandidate {
    std::int64_t meetingID = 0;
    std::string clusterKey;
    double speechSeconds = 0;
    // The meeting's audio of that cluster's track is still available.
    bool hasUsableAudio = false;

    bool operator==(const SourceCandidate&) const = default;
};

struct SourceSelection {
    std::int64_t meetingID = 0;
    std::string clusterKey;
    Channel channel = Channel::system;
    double speechSeconds = 0;

    bool operator==(const SourceSelection&) const = default;
};

struct ClusterMatch {
    std::string clusterKey;
    double similarity = 0;

    bool operator==(const ClusterMatch&) const = default;
};

inline constexpr double defaultMatchSimilarity = 0.55;

// The usable candidate with the most speech (equal speech: the larger meeting id; then the earlier).
std::optional<SourceSelection> selectSource(const std::vector<SourceCandidate>& candidates, std::string_view micPrefix);

// `mic` when the key begins with `micPrefix` (case-sensitive), else `system`.
Channel channel(std::string_view clusterKey, std::string_view micPrefix);

// The cluster most similar to the profile (the earliest on ties) among those at least `minSimilarity` like it.
std::optional<ClusterMatch> matchCluster(const std::vector<SpeakerClusterSample>& clusters,
                                         const std::vector<float>& profileEmbedding, double minSimilarity);

}  // namespace tandrel::SpeakerSampleBackfill

namespace tandrel {

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly "system" or "mic".
template <>
std::optional<SpeakerSampleBackfill::Channel> fromRawValue<SpeakerSampleBackfill::Channel>(std::string_view raw);

}  // namespace tandrel
