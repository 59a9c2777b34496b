#include "MeetingPolicyKit/Speakers/OwnerSampleSelector.hpp"

#include <algorithm>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"

namespace tandrel::OwnerSampleSelector {

namespace {

bool isEcho(const SpeakerClusterSample& cluster, const std::vector<const std::vector<float>*>& systemEmbeddings,
            const SpeakerIdentityConfig& config, const std::vector<float>* ownerReference) {
    if (cluster.embedding.empty() || systemEmbeddings.empty()) {
        return false;
    }
    double echoSimilarity = 0;
    for (std::size_t index = 0; index < systemEmbeddings.size(); ++index) {
        const double similarity = SpeakerIdentityResolver::cosineSimilarity(cluster.embedding, *systemEmbeddings[index]);
        echoSimilarity = index == 0 ? similarity : std::max(echoSimilarity, similarity);
    }
    if (echoSimilarity >= config.echoVetoSimilarity) {
        return true;
    }
    if (echoSimilarity < config.ownerSplitSimilarity) {
        return false;
    }
    return ownerReference == nullptr ||
           !(SpeakerIdentityResolver::cosineSimilarity(cluster.embedding, *ownerReference) >
             echoSimilarity + config.ownerEchoMargin);
}

}  // namespace

OwnerSampleSelection select(const std::vector<SpeakerClusterSample>& micClusters,
                            const std::vector<SpeakerClusterSample>& systemClusters,
                            const SpeakerIdentityConfig& config, double dominanceRatio,
                            const std::optional<std::vector<float>>& ownerReference) {
    std::vector<const std::vector<float>*> systemEmbeddings;
    for (const SpeakerClusterSample& cluster : systemClusters) {
        if (!cluster.embedding.empty()) {
            systemEmbeddings.push_back(&cluster.embedding);
        }
    }
    const std::vector<float>* reference = ownerReference && !ownerReference->empty() ? &*ownerReference : nullptr;

    OwnerSampleSelection selection;
    std::vector<const SpeakerClusterSample*> candidates;
    for (const SpeakerClusterSample& cluster : micClusters) {
        if (isEcho(cluster, systemEmbeddings, config, reference)) {
            selection.vetoedClusterKeys.insert(cluster.clusterKey);
            continue;
        }
        if (cluster.speechSeconds >= config.minClusterSpeechSeconds) {
            selection.survivingQualifyingKeys.insert(cluster.clusterKey);
            if (!cluster.embedding.empty()) {
                candidates.push_back(&cluster);
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SpeakerClusterSample* left, const SpeakerClusterSample* right) {
                         return left->speechSeconds > right->speechSeconds;
                     });
    if (candidates.size() == 1 ||
        (candidates.size() >= 2 && candidates[0]->speechSeconds >= dominanceRatio * candidates[1]->speechSeconds)) {
        selection.ownerSample = *candidates[0];
    }
    return selection;
}

}  // namespace tandrel::OwnerSampleSelector
