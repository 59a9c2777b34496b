#include <algorithm>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

Task<SpeakerIdentification> MeetingSession::identifySpeakers(std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments,
                                                             std::optional<std::map<std::string, std::vector<float>>> speakerDatabase,
                                                             std::optional<std::vector<float>> freshOwnerEmbedding) {
    using namespace MeetingSpeakerIdentification;
    const auto clusters = diarizationSegments ? clusterSamples(*diarizationSegments, speakerDatabase) : std::vector<SpeakerClusterSample>{};
    if (!config_.speakerIdentificationEnabled) co_return buildIdentification(clusters, {}, false);
    const auto stored = co_await loadSpeakerProfilesOnce();
    if (!stored) co_return buildIdentification(clusters, {}, false);
    if (clusters.empty()) co_return SpeakerIdentification{{}, {}, true};
    const bool enrolledOwner = std::any_of(stored->begin(), stored->end(), [](const auto& profile) { return profile.isOwner; });
    const auto profiles = withFreshOwnerProfile(*stored, freshOwnerEmbedding);
    const auto verdicts = SpeakerIdentityResolver::resolve(clusters, profiles, defaultIdentityConfig());
    if (std::any_of(verdicts.begin(), verdicts.end(), [](const auto& verdict) { return verdict.isOwnerBleed; })) {
        Log::meeting().publicNotice("owner_matched", {enrolledOwner ? LogPublicField::constant("source", "enrolled") : LogPublicField::constant("source", "fresh")});
    }
    co_return buildIdentification(clusters, verdicts, true);
}

}  // namespace tandrel
