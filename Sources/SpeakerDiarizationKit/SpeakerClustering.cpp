#include "SpeakerDiarizationKit/SpeakerClustering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tandrel {

namespace {

std::vector<double> normalized(const std::vector<float>& vector) {
    double norm = 0;
    for (const float value : vector) {
        norm += static_cast<double>(value) * value;
    }
    norm = std::sqrt(norm);
    std::vector<double> result(vector.size(), 0.0);
    if (norm > 0) {
        for (std::size_t i = 0; i < vector.size(); ++i) {
            result[i] = vector[i] / norm;
        }
    }
    return result;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double dot = 0;
    double na = 0;
    double nb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na <= 0 || nb <= 0) {
        return 1;
    }
    return 1 - dot / std::sqrt(na * nb);
}

struct Cluster {
    std::vector<double> sum;  // of the members' unit vectors: its direction is the mean's
    std::vector<int> members;
};

}  // namespace

double SpeakerClustering::cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    return distance(normalized(a), normalized(b));
}

std::vector<int> SpeakerClustering::cluster(const std::vector<std::vector<float>>& embeddings, const Settings& settings) {
    const std::size_t n = embeddings.size();
    std::vector<Cluster> clusters;
    for (std::size_t i = 0; i < n; ++i) {
        clusters.push_back({normalized(embeddings[i]), {static_cast<int>(i)}});
    }
    // The distances between the clusters, and each cluster's nearest neighbour: a merge changes
    // only the merged cluster's row and the neighbours of the two clusters it joined.
    std::vector<bool> alive(n, true);
    std::vector<float> table(n * n, 0.0F);
    const auto at = [&](std::size_t a, std::size_t b) -> float& { return table[a * n + b]; };
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            at(a, b) = at(b, a) = static_cast<float>(distance(clusters[a].sum, clusters[b].sum));
        }
    }
    std::vector<std::size_t> nearest(n, 0);
    std::vector<double> nearestDistance(n, std::numeric_limits<double>::infinity());
    const auto findNearest = [&](std::size_t a) {
        nearestDistance[a] = std::numeric_limits<double>::infinity();
        for (std::size_t b = 0; b < n; ++b) {
            if (b != a && alive[b] && at(a, b) < nearestDistance[a]) {
                nearestDistance[a] = at(a, b);
                nearest[a] = b;
            }
        }
    };
    for (std::size_t a = 0; a < n; ++a) {
        findNearest(a);
    }
    // Closest pair first; past the threshold only while there are more clusters than allowed.
    for (std::size_t count = n; count > 1; --count) {
        std::size_t first = n;
        for (std::size_t a = 0; a < n; ++a) {
            if (alive[a] && (first == n || nearestDistance[a] < nearestDistance[first])) {
                first = a;
            }
        }
        const std::size_t second = nearest[first];
        const bool tooMany = settings.maxClusters && static_cast<int>(count) > *settings.maxClusters;
        if (nearestDistance[first] >= settings.threshold && !tooMany) {
            break;
        }
        const std::size_t into = std::min(first, second);
        const std::size_t from = std::max(first, second);
        for (std::size_t d = 0; d < clusters[into].sum.size() && d < clusters[from].sum.size(); ++d) {
            clusters[into].sum[d] += clusters[from].sum[d];
        }
        clusters[into].members.insert(clusters[into].members.end(), clusters[from].members.begin(),
                                      clusters[from].members.end());
        clusters[from].members.clear();
        alive[from] = false;
        for (std::size_t b = 0; b < n; ++b) {
            if (alive[b] && b != into) {
                at(into, b) = at(b, into) = static_cast<float>(distance(clusters[into].sum, clusters[b].sum));
            }
        }
        for (std::size_t b = 0; b < n; ++b) {
            if (!alive[b] || b == into) {
                continue;
            }
            if (nearest[b] == into || nearest[b] == from) {
                findNearest(b);
            } else if (at(b, into) < nearestDistance[b]) {
                nearestDistance[b] = at(b, into);
                nearest[b] = into;
            }
        }
        findNearest(into);
    }
    std::vector<Cluster> kept;
    for (std::size_t a = 0; a < n; ++a) {
        if (alive[a]) {
            kept.push_back(std::move(clusters[a]));
        }
    }
    clusters = std::move(kept);
    const auto merge = [&](std::size_t into, std::size_t from) {
        for (std::size_t d = 0; d < clusters[into].sum.size() && d < clusters[from].sum.size(); ++d) {
            clusters[into].sum[d] += clusters[from].sum[d];
        }
        clusters[into].members.insert(clusters[into].members.end(), clusters[from].members.begin(),
                                      clusters[from].members.end());
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(from));
    };
    // Small clusters are mostly windows that straddle a change of speaker: they join the nearest
    // cluster that is large enough to stand for a speaker.
    std::size_t largest = 0;
    for (const Cluster& cluster : clusters) {
        largest = std::max(largest, cluster.members.size());
    }
    const std::size_t minimum = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, settings.minClusterSize)), largest);
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t small = 0; small < clusters.size(); ++small) {
            if (clusters[small].members.size() >= minimum) {
                continue;
            }
            double best = std::numeric_limits<double>::infinity();
            std::size_t target = small;
            for (std::size_t other = 0; other < clusters.size(); ++other) {
                if (other != small && clusters[other].members.size() >= minimum) {
                    const double d = distance(clusters[small].sum, clusters[other].sum);
                    if (d < best) {
                        best = d;
                        target = other;
                    }
                }
            }
            if (target != small) {
                merge(target, small);
                moved = true;
                break;
            }
        }
    }
    // Number the clusters by their first member.
    std::map<int, std::size_t> byFirstMember;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        byFirstMember[*std::min_element(clusters[c].members.begin(), clusters[c].members.end())] = c;
    }
    std::vector<int> labels(embeddings.size(), 0);
    int next = 0;
    for (const auto& [first, index] : byFirstMember) {
        for (const int member : clusters[index].members) {
            labels[static_cast<std::size_t>(member)] = next;
        }
        ++next;
    }
    return labels;
}

}  // namespace tandrel
