#include "TandrelApp/MeetingSession/MeetingSpeakerProfiles.hpp"

#include <algorithm>
#include <cmath>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"

namespace tandrel {

std::optional<std::vector<KnownSpeakerProfile>> knownSpeakerProfiles(const std::vector<SpeakerProfileRecord>& records,
                                                                     bool includeOwner) {
    std::vector<KnownSpeakerProfile> profiles;
    for (const SpeakerProfileRecord& record : records) {
        if (record.isOwner && !includeOwner) {
            continue;
        }
        std::optional<std::vector<float>> embedding = SpeakerEmbeddingCodec::decode(record.embeddingBase64);
        if (!embedding || embedding->empty() || static_cast<std::int64_t>(embedding->size()) != record.embeddingDim) {
            return std::nullopt;
        }
        if (!std::all_of(embedding->begin(), embedding->end(), [](float value) { return std::isfinite(value); }) ||
            std::all_of(embedding->begin(), embedding->end(), [](float value) { return value == 0.0f; })) {
            return std::nullopt;
        }
        if (!record.isOwner && (!record.aliasOrdinal || *record.aliasOrdinal < 0)) {
            return std::nullopt;
        }
        profiles.push_back({record.id, record.name, std::move(*embedding), record.isOwner,
                            record.isOwner ? std::nullopt : std::optional(SpeakerIdentityResolver::stableAlias(*record.aliasOrdinal))});
    }
    return profiles;
}

}  // namespace tandrel
