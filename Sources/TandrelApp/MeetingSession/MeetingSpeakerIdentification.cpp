#include "TandrelApp/MeetingSession/MeetingSpeakerIdentification.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::MeetingSpeakerIdentification {

namespace {

constexpr double newProfileMinimumSpeechSeconds = 8.0;
constexpr double newProfileMaximumSimilarity = 0.62;
constexpr double micEchoMergeSimilarity = 0.75;

std::string lowered(const std::string& text) { return SpeakerText::lowercased(text); }

std::map<std::string, const SpeakerIdentityVerdict*> verdictMap(const std::vector<SpeakerIdentityVerdict>& verdicts, bool enabled) {
    std::map<std::string, const SpeakerIdentityVerdict*> map;
    if (enabled) {
        for (const auto& verdict : verdicts) map.emplace(verdict.clusterKey, &verdict);
    }
    return map;
}

const SpeakerIdentityVerdict* verdictFor(const std::map<std::string, const SpeakerIdentityVerdict*>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// Passes 1 and 2 of both channels: owner bleed, unused valid names, then unused aliases.
void labelFromVerdicts(const std::vector<SpeakerClusterSample>& clusters,
                       const std::map<std::string, const SpeakerIdentityVerdict*>& verdicts,
                       std::map<std::string, std::string>& labels) {
    std::set<std::string> used;
    for (const auto& cluster : clusters) {
        const auto* verdict = verdictFor(verdicts, cluster.clusterKey);
        if (!verdict) continue;
        if (verdict->isOwnerBleed) {
            labels[cluster.clusterKey] = "You";
            continue;
        }
        if (verdict->matchedName && !verdict->matchedName->empty() && !used.contains(lowered(*verdict->matchedName)) &&
            SpeakerRelabeler::isValidSpeakerLabel(*verdict->matchedName) && !SpeakerRelabeler::isReservedLabel(*verdict->matchedName)) {
            labels[cluster.clusterKey] = *verdict->matchedName;
            used.insert(lowered(*verdict->matchedName));
        }
    }
    for (const auto& cluster : clusters) {
        if (labels.contains(cluster.clusterKey)) continue;
        const auto* verdict = verdictFor(verdicts, cluster.clusterKey);
        if (!verdict || !verdict->matchedProfileID || verdict->isOwnerBleed || verdict->matchedName || !verdict->matchedAlias) continue;
        const std::string candidate = "Speaker " + *verdict->matchedAlias;
        if (used.insert(lowered(candidate)).second) labels[cluster.clusterKey] = candidate;
    }
}

void numberTheRest(const std::vector<SpeakerClusterSample>& clusters, std::map<std::string, std::string>& labels, int first) {
    int next = first;
    for (const auto& cluster : clusters) {
        if (!labels.contains(cluster.clusterKey)) labels[cluster.clusterKey] = "Speaker " + std::to_string(next++);
    }
}

bool isNewProfileCandidate(const SpeakerClusterSample& cluster, const SpeakerIdentityVerdict* verdict,
                           const std::optional<std::string>& matchedProfileID) {
    return !cluster.embedding.empty() && !matchedProfileID && cluster.speechSeconds >= newProfileMinimumSpeechSeconds &&
           (!verdict || verdict->similarity < newProfileMaximumSimilarity);
}

MeetingSpeakerOutcome outcome(const SpeakerClusterSample& cluster, const std::string& label, const SpeakerIdentityVerdict* verdict,
                              bool enabled) {
    MeetingSpeakerOutcome speaker;
    speaker.clusterKey = cluster.clusterKey;
    speaker.displayLabel = label;
    speaker.speechSeconds = cluster.speechSeconds;
    if (!enabled) return speaker;
    if (verdict) {
        speaker.matchedProfileID = verdict->matchedProfileID;
        speaker.similarity = verdict->similarity;
        speaker.isOwnerBleed = verdict->isOwnerBleed;
    }
    if (!cluster.embedding.empty()) speaker.embedding = cluster.embedding;
    speaker.isNewProfileCandidate = isNewProfileCandidate(cluster, verdict, speaker.matchedProfileID);
    return speaker;
}

std::string labelOr(const std::map<std::string, std::string>& labels, const std::string& key, const char* fallback) {
    const auto found = labels.find(key);
    return found == labels.end() ? std::string(fallback) : found->second;
}

}  // namespace

std::vector<SpeakerClusterSample> clusterSamples(const std::vector<TimedSpeakerSegment>& segments,
                                                 const std::optional<std::map<std::string, std::vector<float>>>& speakerDatabase) {
    std::map<std::string, double> seconds;
    for (const auto& segment : segments) {
        seconds[segment.speakerId] += std::max(0.0, static_cast<double>(segment.endTime - segment.startTime));
    }
    std::vector<const TimedSpeakerSegment*> byStart;
    for (const auto& segment : segments) byStart.push_back(&segment);
    std::stable_sort(byStart.begin(), byStart.end(), [](const auto* a, const auto* b) { return a->startTime < b->startTime; });
    std::vector<SpeakerClusterSample> clusters;
    std::set<std::string> seen;
    for (const auto* segment : byStart) {
        if (!seen.insert(segment->speakerId).second) continue;
        std::vector<float> embedding;
        if (speakerDatabase) {
            if (const auto found = speakerDatabase->find(segment->speakerId); found != speakerDatabase->end()) {
                embedding = SpeakerIdentityResolver::l2Normalized(found->second);
            }
        }
        clusters.push_back({segment->speakerId, std::move(embedding), seconds[segment->speakerId]});
    }
    return clusters;
}

SpeakerIdentification buildIdentification(const std::vector<SpeakerClusterSample>& clusters,
                                          const std::vector<SpeakerIdentityVerdict>& verdicts, bool identificationEnabled) {
    const auto map = verdictMap(verdicts, identificationEnabled);
    SpeakerIdentification identification;
    identification.identificationEnabled = identificationEnabled;
    labelFromVerdicts(clusters, map, identification.labels);
    numberTheRest(clusters, identification.labels, 1);
    for (const auto& cluster : clusters) {
        identification.speakers.push_back(outcome(cluster, labelOr(identification.labels, cluster.clusterKey, "Others"),
                                                  verdictFor(map, cluster.clusterKey), identificationEnabled));
    }
    return identification;
}

SpeakerIdentification buildMicIdentification(const std::vector<SpeakerClusterSample>& clusters,
                                             const std::vector<SpeakerIdentityVerdict>& verdicts, bool identificationEnabled,
                                             const std::vector<MeetingSpeakerOutcome>& systemOutcomes, int startingSpeakerNumber) {
    const auto map = verdictMap(verdicts, identificationEnabled);
    std::vector<const MeetingSpeakerOutcome*> named;
    if (identificationEnabled) {
        for (const auto& system : systemOutcomes) {
            if (system.embedding && !system.embedding->empty() && system.matchedProfileID && !system.isOwnerBleed &&
                SpeakerRelabeler::isValidSpeakerLabel(system.displayLabel) && !SpeakerRelabeler::isReservedLabel(system.displayLabel) &&
                !SpeakerRelabeler::isAnonymousPipelineLabel(system.displayLabel)) {
                named.push_back(&system);
            }
        }
    }
    SpeakerIdentification identification;
    identification.identificationEnabled = identificationEnabled;
    labelFromVerdicts(clusters, map, identification.labels);
    std::map<std::string, std::optional<std::string>> echoMergedProfile;
    for (const auto& cluster : clusters) {
        if (identification.labels.contains(cluster.clusterKey) || cluster.embedding.empty() || named.empty()) continue;
        const MeetingSpeakerOutcome* best = nullptr;
        double bestSimilarity = 0;
        for (const auto* system : named) {
            const double similarity = SpeakerIdentityResolver::cosineSimilarity(cluster.embedding, *system->embedding);
            if (similarity >= micEchoMergeSimilarity && (!best || similarity > bestSimilarity)) {
                best = system;
                bestSimilarity = similarity;
            }
        }
        if (best) {
            identification.labels[cluster.clusterKey] = best->displayLabel;
            echoMergedProfile[cluster.clusterKey] = best->matchedProfileID;
        }
    }
    numberTheRest(clusters, identification.labels, startingSpeakerNumber);
    for (const auto& cluster : clusters) {
        const auto* verdict = verdictFor(map, cluster.clusterKey);
        auto speaker = outcome(cluster, labelOr(identification.labels, cluster.clusterKey, "You"), verdict, identificationEnabled);
        if (const auto merged = echoMergedProfile.find(cluster.clusterKey); merged != echoMergedProfile.end()) {
            speaker.isEchoMerged = true;
            speaker.matchedProfileID = merged->second;
            speaker.isNewProfileCandidate = false;
        }
        identification.speakers.push_back(std::move(speaker));
    }
    return identification;
}

std::vector<TimedSpeakerSegment> micPrefixedSegments(const std::vector<TimedSpeakerSegment>& segments) {
    std::vector<TimedSpeakerSegment> prefixed = segments;
    for (auto& segment : prefixed) segment.speakerId = "mic:" + segment.speakerId;
    return prefixed;
}

std::optional<std::map<std::string, std::vector<float>>> micPrefixedDatabase(
    const std::optional<std::map<std::string, std::vector<float>>>& database) {
    if (!database) return std::nullopt;
    std::map<std::string, std::vector<float>> prefixed;
    for (const auto& [key, embedding] : *database) prefixed.emplace("mic:" + key, embedding);
    return prefixed;
}

int nextSpeakerNumber(const std::map<std::string, std::string>& labels) {
    constexpr std::string_view prefix = "Speaker ";
    int largest = 0;
    for (const auto& [key, label] : labels) {
        if (!label.starts_with(prefix)) continue;
        std::string_view rest = std::string_view(label).substr(prefix.size());
        if (rest.starts_with('+')) rest.remove_prefix(1);
        if (rest.empty()) continue;
        int number = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        if (error != std::errc() || end != rest.data() + rest.size()) continue;
        largest = std::max(largest, number);
    }
    return largest + 1;
}

std::vector<KnownSpeakerProfile> withFreshOwnerProfile(std::vector<KnownSpeakerProfile> profiles,
                                                       const std::optional<std::vector<float>>& freshOwnerEmbedding) {
    const bool hasOwner = std::any_of(profiles.begin(), profiles.end(), [](const auto& profile) { return profile.isOwner; });
    if (!hasOwner && freshOwnerEmbedding && !freshOwnerEmbedding->empty()) {
        profiles.push_back({"owner", std::nullopt, SpeakerIdentityResolver::l2Normalized(*freshOwnerEmbedding), true, std::nullopt});
    }
    return profiles;
}

}  // namespace tandrel::MeetingSpeakerIdentification
