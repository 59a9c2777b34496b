#include "MeetingPolicyKit/Speakers/RetranscribeSpeakerCarryForward.hpp"

#include <algorithm>
#include <set>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"

namespace tandrel::RetranscribeSpeakerCarryForward {

namespace {

struct Pairing {
    std::string newKey;
    std::size_t priorIndex;
    double similarity;
};

// The form in which two labels are compared: lower-cased, not trimmed.
std::string comparisonForm(std::string_view label) { return SpeakerText::canonical(SpeakerText::lowercased(label)); }

bool isNamed(std::string_view label) { return !isGenericLabel(label); }

// The labels chosen so far and their comparison forms.
class ChosenLabels {
public:
    bool isCarried(std::string_view label) const { return used_.contains(comparisonForm(label)); }
    bool isAssigned(const std::string& clusterKey) const { return labels_.contains(clusterKey); }

    void assign(const std::string& clusterKey, const std::string& label) {
        labels_.emplace(clusterKey, label);
        used_.insert(comparisonForm(label));
    }

    const std::map<std::string, std::string>& labels() const { return labels_; }

private:
    std::map<std::string, std::string> labels_;
    std::set<std::string> used_;
};

std::vector<Pairing> candidatePairings(const std::vector<SpeakerClusterSample>& newClusters,
                                       const std::vector<PriorSpeaker>& priorSpeakers, double similarityFloor) {
    std::vector<Pairing> pairings;
    for (const SpeakerClusterSample& cluster : newClusters) {
        if (cluster.embedding.empty()) {
            continue;
        }
        for (std::size_t index = 0; index < priorSpeakers.size(); ++index) {
            const PriorSpeaker& prior = priorSpeakers[index];
            if (prior.embedding.empty() || !isNamed(prior.label)) {
                continue;
            }
            const double similarity = SpeakerIdentityResolver::cosineSimilarity(cluster.embedding, prior.embedding);
            if (similarity >= similarityFloor) {
                pairings.push_back(Pairing{cluster.clusterKey, index, similarity});
            }
        }
    }
    std::stable_sort(pairings.begin(), pairings.end(), [](const Pairing& left, const Pairing& right) {
        if (left.similarity != right.similarity) {
            return left.similarity > right.similarity;
        }
        if (!SpeakerText::canonicallyEqual(left.newKey, right.newKey)) {
            return SpeakerText::canonicallyLess(left.newKey, right.newKey);
        }
        return left.priorIndex < right.priorIndex;
    });
    return pairings;
}

std::int64_t carryByEmbedding(const std::vector<Pairing>& pairings, const std::vector<PriorSpeaker>& priorSpeakers,
                              ChosenLabels& chosen, std::set<std::size_t>& usedPriors) {
    std::int64_t matched = 0;
    for (const Pairing& pairing : pairings) {
        if (chosen.isAssigned(pairing.newKey) || usedPriors.contains(pairing.priorIndex)) {
            continue;
        }
        usedPriors.insert(pairing.priorIndex);
        const std::string& label = priorSpeakers[pairing.priorIndex].label;
        if (chosen.isCarried(label)) {
            continue;
        }
        chosen.assign(pairing.newKey, label);
        ++matched;
    }
    return matched;
}

std::int64_t carryByRank(const std::vector<SpeakerClusterSample>& newClusters,
                         const std::vector<PriorSpeaker>& priorSpeakers, const std::set<std::size_t>& usedPriors,
                         ChosenLabels& chosen) {
    std::vector<const PriorSpeaker*> priors;
    for (std::size_t index = 0; index < priorSpeakers.size(); ++index) {
        if (!usedPriors.contains(index)) {
            priors.push_back(&priorSpeakers[index]);
        }
    }
    std::stable_sort(priors.begin(), priors.end(), [](const PriorSpeaker* left, const PriorSpeaker* right) {
        const bool leftNamed = isNamed(left->label);
        if (leftNamed != isNamed(right->label)) {
            return leftNamed;
        }
        return left->speechSeconds > right->speechSeconds;
    });
    std::vector<const SpeakerClusterSample*> clusters;
    for (const SpeakerClusterSample& cluster : newClusters) {
        if (!chosen.isAssigned(cluster.clusterKey)) {
            clusters.push_back(&cluster);
        }
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const SpeakerClusterSample* left, const SpeakerClusterSample* right) {
        return left->speechSeconds > right->speechSeconds;
    });

    std::int64_t matched = 0;
    std::size_t cursor = 0;
    for (const PriorSpeaker* prior : priors) {
        // A cluster key listed twice is assigned by its first entry.
        while (cursor < clusters.size() && chosen.isAssigned(clusters[cursor]->clusterKey)) {
            ++cursor;
        }
        if (cursor == clusters.size()) {
            break;
        }
        if (chosen.isCarried(prior->label)) {
            continue;
        }
        chosen.assign(clusters[cursor]->clusterKey, prior->label);
        ++matched;
        ++cursor;
    }
    return matched;
}

void labelTheRest(const std::vector<SpeakerClusterSample>& newClusters, const std::map<std::string, std::string>& baseLabels,
                  ChosenLabels& chosen) {
    std::int64_t next = 1;
    for (const SpeakerClusterSample& cluster : newClusters) {
        if (chosen.isAssigned(cluster.clusterKey)) {
            continue;
        }
        if (const auto base = baseLabels.find(cluster.clusterKey);
            base != baseLabels.end() && isNamed(base->second) && !chosen.isCarried(base->second)) {
            chosen.assign(cluster.clusterKey, base->second);
            continue;
        }
        while (chosen.isCarried("speaker " + std::to_string(next))) {
            ++next;
        }
        chosen.assign(cluster.clusterKey, "Speaker " + std::to_string(next));
        ++next;
    }
}

}  // namespace

bool isGenericLabel(std::string_view label) {
    static const UnicodeRegex numberedSpeaker("^Speaker\\s+\\d+$", UnicodeRegex::Case::insensitive);
    const std::string trimmedLabel = SpeakerText::trimmedHorizontalWhitespace(label);
    if (trimmedLabel.empty() || numberedSpeaker.search(trimmedLabel)) {
        return true;
    }
    const std::string lower = SpeakerText::canonical(SpeakerText::lowercased(trimmedLabel));
    return lower == "you" || lower == "others";
}

Result resolve(const std::vector<SpeakerClusterSample>& newClusters, const std::vector<PriorSpeaker>& priorSpeakers,
               const std::map<std::string, std::string>& baseLabels, double similarityFloor) {
    ChosenLabels chosen;
    std::set<std::size_t> usedPriors;
    Result result;
    result.embeddingMatched =
        carryByEmbedding(candidatePairings(newClusters, priorSpeakers, similarityFloor), priorSpeakers, chosen, usedPriors);
    result.rankMatched = carryByRank(newClusters, priorSpeakers, usedPriors, chosen);
    labelTheRest(newClusters, baseLabels, chosen);

    std::set<std::string> priorNames;
    for (const PriorSpeaker& prior : priorSpeakers) {
        if (isNamed(prior.label)) {
            priorNames.insert(comparisonForm(prior.label));
        }
    }
    std::set<std::string> resultNames;
    for (const auto& [key, label] : chosen.labels()) {
        if (isNamed(label)) {
            resultNames.insert(comparisonForm(label));
        }
    }
    result.priorNames = static_cast<std::int64_t>(priorNames.size());
    result.preservedNames = static_cast<std::int64_t>(std::count_if(
        resultNames.begin(), resultNames.end(), [&](const std::string& name) { return priorNames.contains(name); }));
    result.labelsByCluster = chosen.labels();
    return result;
}

}  // namespace tandrel::RetranscribeSpeakerCarryForward
