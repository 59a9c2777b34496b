#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace tandrel::SpeakerIdentityResolver {

namespace {

struct Pair {
    std::size_t clusterIndex;
    std::size_t profileIndex;
    double similarity;
};

// The largest similarity of `embedding` to the guests that `include` admits; 0 when none is admitted.
template <typename Include>
double bestSimilarity(const std::vector<float>& embedding, const std::vector<const KnownSpeakerProfile*>& guests,
                      Include include) {
    std::optional<double> best;
    for (std::size_t index = 0; index < guests.size(); ++index) {
        if (guests[index]->embedding.empty() || !include(index)) {
            continue;
        }
        const double similarity = cosineSimilarity(embedding, guests[index]->embedding);
        if (!best || similarity > *best) {
            best = similarity;
        }
    }
    return best.value_or(0.0);
}

SpeakerIdentityVerdict acceptedVerdict(const std::string& clusterKey, const KnownSpeakerProfile& profile,
                                       double similarity, double margin) {
    const std::optional<std::string> displayName = profile.displayName();
    return SpeakerIdentityVerdict{clusterKey, profile.id,  displayName,
                                  similarity, margin,      false,
                                  displayName ? std::nullopt : profile.stableAlias};
}

}  // namespace

std::vector<SpeakerIdentityVerdict> resolve(const std::vector<SpeakerClusterSample>& clusters,
                                            const std::vector<KnownSpeakerProfile>& profiles,
                                            const SpeakerIdentityConfig& config) {
    const KnownSpeakerProfile* owner = nullptr;
    std::vector<const KnownSpeakerProfile*> guests;
    for (const KnownSpeakerProfile& profile : profiles) {
        if (!profile.isOwner) {
            guests.push_back(&profile);
        } else if (owner == nullptr) {
            owner = &profile;
        }
    }
    const auto anyGuest = [](std::size_t) { return true; };

    std::map<std::string, double> ownerBleedSimilarity;
    for (const SpeakerClusterSample& cluster : clusters) {
        if (owner != nullptr && !owner->embedding.empty()) {
            const double similarity = cosineSimilarity(cluster.embedding, owner->embedding);
            if (similarity >= config.ownerBleedSimilarity) {
                ownerBleedSimilarity[cluster.clusterKey] = similarity;
            }
        }
    }

    std::vector<Pair> pairs;
    for (std::size_t clusterIndex = 0; clusterIndex < clusters.size(); ++clusterIndex) {
        const SpeakerClusterSample& cluster = clusters[clusterIndex];
        if (cluster.speechSeconds < config.minClusterSpeechSeconds || cluster.embedding.empty()) {
            continue;
        }
        const auto bleed = ownerBleedSimilarity.find(cluster.clusterKey);
        for (std::size_t profileIndex = 0; profileIndex < guests.size(); ++profileIndex) {
            if (guests[profileIndex]->embedding.empty()) {
                continue;
            }
            const double similarity = cosineSimilarity(cluster.embedding, guests[profileIndex]->embedding);
            if (similarity >= config.acceptSimilarity &&
                (bleed == ownerBleedSimilarity.end() || similarity > bleed->second)) {
                pairs.push_back(Pair{clusterIndex, profileIndex, similarity});
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& left, const Pair& right) {
        if (left.similarity != right.similarity) {
            return left.similarity > right.similarity;
        }
        if (left.clusterIndex != right.clusterIndex) {
            return left.clusterIndex < right.clusterIndex;
        }
        return left.profileIndex < right.profileIndex;
    });

    std::set<std::size_t> assignedClusters;
    std::set<std::size_t> usedProfiles;
    std::map<std::string, SpeakerIdentityVerdict> verdicts;
    bool acceptedInPass = true;
    while (acceptedInPass) {
        acceptedInPass = false;
        for (const Pair& pair : pairs) {
            if (assignedClusters.contains(pair.clusterIndex) || usedProfiles.contains(pair.profileIndex)) {
                continue;
            }
            const SpeakerClusterSample& cluster = clusters[pair.clusterIndex];
            const double runnerUp = bestSimilarity(cluster.embedding, guests, [&](std::size_t index) {
                return index != pair.profileIndex && !usedProfiles.contains(index);
            });
            const double margin = pair.similarity - runnerUp;
            if (margin < config.acceptMargin) {
                verdicts.try_emplace(cluster.clusterKey,
                                     SpeakerIdentityVerdict{cluster.clusterKey, std::nullopt, std::nullopt,
                                                            pair.similarity, margin, false, std::nullopt});
                continue;
            }
            assignedClusters.insert(pair.clusterIndex);
            usedProfiles.insert(pair.profileIndex);
            verdicts.insert_or_assign(cluster.clusterKey, acceptedVerdict(cluster.clusterKey, *guests[pair.profileIndex],
                                                                          pair.similarity, margin));
            acceptedInPass = true;
        }
    }

    std::vector<SpeakerIdentityVerdict> result;
    result.reserve(clusters.size());
    for (const SpeakerClusterSample& cluster : clusters) {
        const auto stored = verdicts.find(cluster.clusterKey);
        if (stored != verdicts.end() && stored->second.matchedProfileID) {
            result.push_back(stored->second);
        } else if (const auto bleed = ownerBleedSimilarity.find(cluster.clusterKey); bleed != ownerBleedSimilarity.end()) {
            result.push_back(SpeakerIdentityVerdict{cluster.clusterKey, owner->id, owner->displayName(), bleed->second,
                                                    1.0, true, std::nullopt});
        } else if (stored != verdicts.end()) {
            result.push_back(stored->second);
        } else {
            result.push_back(SpeakerIdentityVerdict{cluster.clusterKey, std::nullopt, std::nullopt,
                                                    bestSimilarity(cluster.embedding, guests, anyGuest), 0.0, false,
                                                    std::nullopt});
        }
    }
    return result;
}

double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0;
    }
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (std::size_t index = 0; index < a.size(); ++index) {
        const auto x = static_cast<double>(a[index]);
        const auto y = static_cast<double>(b[index]);
        dot += x * y;
        normA += x * x;
        normB += y * y;
    }
    if (normA > 0 && normB > 0) {
        return dot / (std::sqrt(normA) * std::sqrt(normB));
    }
    return 0;
}

std::vector<float> l2Normalized(const std::vector<float>& v) {
    double sumOfSquares = 0;
    for (float component : v) {
        sumOfSquares += static_cast<double>(component) * static_cast<double>(component);
    }
    if (!(sumOfSquares > 0)) {
        return v;
    }
    const double norm = std::sqrt(sumOfSquares);
    std::vector<float> result;
    result.reserve(v.size());
    for (float component : v) {
        result.push_back(static_cast<float>(static_cast<double>(component) / norm));
    }
    return result;
}

std::vector<float> blend(const std::vector<float>& old, const std::vector<float>& fresh, float alpha) {
    if (old.size() != fresh.size()) {
        return old.empty() ? fresh : old;
    }
    if (old.empty()) {
        return {};
    }
    std::vector<float> mixed;
    mixed.reserve(old.size());
    for (std::size_t index = 0; index < old.size(); ++index) {
        mixed.push_back(alpha * old[index] + (1.0F - alpha) * fresh[index]);
    }
    return l2Normalized(mixed);
}

std::string stableAlias(std::int64_t index) {
    if (index < 0) {
        return "A";
    }
    std::string letters;
    while (true) {
        letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
        if (index <= 25) {
            break;
        }
        index = index / 26 - 1;
    }
    return letters;
}

}  // namespace tandrel::SpeakerIdentityResolver
