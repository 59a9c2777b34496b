#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserver.hpp"

#include <algorithm>
#include <iterator>

#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserverMatching.hpp"

namespace tandrel::RetranscribeTranscriptNamePreserver {

namespace {

std::set<std::string> keysOf(const CanonicalNames& names) {
    std::set<std::string> keys;
    for (const auto& [key, displayName] : names) {
        keys.insert(key);
    }
    return keys;
}

std::int64_t countCarried(const std::set<std::string>& required, const std::set<std::string>& present) {
    return static_cast<std::int64_t>(
        std::count_if(required.begin(), required.end(), [&](const std::string& key) { return present.contains(key); }));
}

std::set<std::string> missingFrom(const std::set<std::string>& required, const std::set<std::string>& present) {
    std::set<std::string> missing;
    std::set_difference(required.begin(), required.end(), present.begin(), present.end(),
                        std::inserter(missing, missing.end()));
    return missing;
}

}  // namespace

Result preserve(std::string_view priorTranscript, std::string_view candidateTranscript,
                const std::vector<std::string>& storedLabels) {
    std::vector<std::string> labels = storedLabels;
    for (std::string& label : timestampedSpeakerLabels(priorTranscript)) {
        labels.push_back(std::move(label));
    }
    const CanonicalNames names = canonicalNames(labels);
    const std::set<std::string> required = keysOf(names);
    const auto requiredCount = static_cast<std::int64_t>(required.size());

    std::set<std::string> present = namedLabelKeys(candidateTranscript, required);
    const std::int64_t matchedNames = countCarried(required, present);
    const std::int64_t unmatchedNames = std::max<std::int64_t>(requiredCount - matchedNames, 0);
    if (required.empty()) {
        return Result{std::string(candidateTranscript), Mode::unchanged, 0, 0, 0, 0, true};
    }
    if (matchedNames == requiredCount) {
        return Result{std::string(candidateTranscript), Mode::unchanged, matchedNames, 0, matchedNames, requiredCount,
                      true};
    }

    const std::vector<Turn> priorTurns = turns(priorTranscript, required);
    const Mapping timestampMapping =
        unambiguousTimestampMap(missingFrom(required, present), priorTurns, turns(candidateTranscript, required));
    std::string working = timestampMapping.empty() ? std::string(candidateTranscript)
                                                   : apply(timestampMapping, names, candidateTranscript, required);
    present = namedLabelKeys(working, required);
    Mapping textMapping;
    if (countCarried(required, present) < requiredCount) {
        textMapping = unambiguousTextMap(missingFrom(required, present), priorTurns, turns(working, required));
        if (!textMapping.empty()) {
            working = apply(textMapping, names, working, required);
            present = namedLabelKeys(working, required);
        }
    }
    if (countCarried(required, present) == requiredCount) {
        const Mode mode = timestampMapping.empty() ? Mode::text
                          : textMapping.empty()    ? Mode::timestamp
                                                   : Mode::timestampAndText;
        return Result{std::move(working), mode, matchedNames, unmatchedNames, requiredCount, requiredCount, true};
    }

    const std::int64_t carriedByPrior = countCarried(required, namedLabelKeys(priorTranscript, required));
    const bool canPersist = carriedByPrior == requiredCount;
    return Result{std::string(priorTranscript), canPersist ? Mode::retainedPrior : Mode::rejected,
                  matchedNames, unmatchedNames, carriedByPrior, requiredCount, canPersist};
}

}  // namespace tandrel::RetranscribeTranscriptNamePreserver
