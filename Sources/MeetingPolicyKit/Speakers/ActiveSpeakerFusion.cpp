#include "MeetingPolicyKit/Speakers/ActiveSpeakerFusion.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::ActiveSpeakerFusion {

namespace {

// The one speaker the instant belongs to, if exactly one.
std::optional<std::string> speakerAt(double time, const std::vector<SpeakerTurn>& turns, double tolerance) {
    for (const double margin : {0.0, tolerance}) {
        std::set<std::string> keys;
        for (const auto& turn : turns) {
            if (time >= turn.start - margin && time <= turn.end + margin) {
                keys.insert(turn.speakerKey);
            }
        }
        if (keys.size() == 1) {
            return *keys.begin();
        }
        if (keys.size() > 1) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

struct NameSupport {
    std::string name;  // as first seen
    int count = 0;
    double first = 0;
    double last = 0;
};

}  // namespace

std::vector<SpeakerNameSuggestion> suggestions(const std::vector<ActiveSpeakerUIEvent>& events,
                                               const std::vector<SpeakerTurn>& turns, const ActiveSpeakerFusionConfig& config) {
    // cluster key → name key → support
    std::map<std::string, std::map<std::string, NameSupport>> byCluster;
    std::map<std::string, int> attributed;
    for (const auto& event : events) {
        const std::string name = SpeakerText::trimmed(event.name);
        if (name.empty()) {
            continue;
        }
        const auto key = speakerAt(event.timestamp, turns, config.attributionToleranceSeconds);
        if (!key) {
            continue;
        }
        ++attributed[*key];
        auto& support = byCluster[*key][SpeakerText::labelKey(name)];
        if (support.count == 0) {
            support.name = name;
            support.first = event.timestamp;
            support.last = event.timestamp;
        }
        ++support.count;
        support.first = std::min(support.first, event.timestamp);
        support.last = std::max(support.last, event.timestamp);
    }

    struct Winner {
        std::string clusterKey;
        NameSupport support;
        double purity;
    };
    std::map<std::string, std::vector<Winner>> byName;  // name key → clusters it won
    for (const auto& [clusterKey, names] : byCluster) {
        const auto best = std::ranges::max_element(names, {}, [](const auto& entry) { return entry.second.count; });
        const int ties = static_cast<int>(std::ranges::count_if(names, [&](const auto& entry) {
            return entry.second.count == best->second.count;
        }));
        const double purity = static_cast<double>(best->second.count) / attributed[clusterKey];
        if (ties != 1 || best->second.count < config.minSupport || best->second.last - best->second.first < config.minSpanSeconds ||
            purity < config.minPurity) {
            continue;
        }
        byName[best->first].push_back({clusterKey, best->second, purity});
    }

    std::vector<SpeakerNameSuggestion> result;
    for (auto& [nameKey, winners] : byName) {
        std::ranges::sort(winners, std::greater{}, [](const Winner& winner) { return winner.support.count; });
        if (winners.size() > 1 && winners[0].support.count == winners[1].support.count) {
            continue;
        }
        const auto& winner = winners.front();
        result.push_back({winner.clusterKey, winner.support.name, SpeakerSuggestionSource::ui, winner.purity, std::nullopt});
    }
    std::ranges::sort(result, {}, &SpeakerNameSuggestion::clusterKey);
    return result;
}

}  // namespace tandrel::ActiveSpeakerFusion
