#include "TandrelApp/MeetingSession/MeetingMicSegmentation.hpp"

#include <algorithm>

#include "MeetingPolicyKit/Speakers/MicEchoSuppressor.hpp"
#include "MeetingPolicyKit/Speakers/MicSpeakerSplitter.hpp"
#include "MeetingPolicyKit/Speakers/OwnerSampleSelection.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::vector<TranscriptTimedText> timedTexts(const std::vector<SpeechSegment>& segments) {
    std::vector<TranscriptTimedText> texts;
    texts.reserve(segments.size());
    for (const auto& segment : segments) texts.push_back({segment.start, segment.end, segment.text});
    return texts;
}

}  // namespace

std::vector<SpeechSegment> suppressEchoedMicSegments(const std::vector<SpeechSegment>& micSegments,
                                                     const std::vector<SpeechSegment>& systemSegments,
                                                     const std::vector<MeetingTimeRange>& echoRanges) {
    if (micSegments.empty()) return micSegments;
    const auto mic = timedTexts(micSegments);
    std::vector<EchoRange> ranges;
    for (const auto& range : echoRanges) {
        if (range.lower <= range.upper) ranges.emplace_back(range.lower, range.upper);
    }
    const auto echoed = MicEchoSuppressor::echoedMicIndices(mic, ranges, MicEchoSuppressor::defaultEchoOverlapFraction);
    const auto duplicates = MicEchoSuppressor::crossChannelDuplicateMicIndices(
        mic, timedTexts(systemSegments), MicEchoSuppressor::defaultCrossChannelTimeOverlapFraction,
        MicEchoSuppressor::defaultCrossChannelTextSimilarity);
    if (!echoed.empty()) {
        double seconds = 0;
        for (const auto index : echoed) seconds += std::max(0.0, micSegments[index].end - micSegments[index].start);
        Log::meeting().publicNotice("mic_echo_segments_suppressed",
                                    {LogPublicField::count("count", static_cast<std::int64_t>(echoed.size())),
                                     LogPublicField::seconds("seconds", static_cast<std::int64_t>(seconds))});
    }
    std::int64_t duplicatesOnly = 0;
    for (const auto index : duplicates) duplicatesOnly += echoed.contains(index) ? 0 : 1;
    if (duplicatesOnly > 0) {
        Log::meeting().publicNotice("cross_channel_dupes_dropped", {LogPublicField::count("count", duplicatesOnly)});
    }
    std::vector<SpeechSegment> kept;
    for (std::size_t index = 0; index < micSegments.size(); ++index) {
        if (!echoed.contains(index) && !duplicates.contains(index)) kept.push_back(micSegments[index]);
    }
    return kept;
}

Task<MicSegmentationDecision> MeetingSession::decideMicSegmentation(DiarizationResult micResult,
                                                                     std::vector<SpeakerClusterSample> micClusters,
                                                                     std::vector<SpeakerClusterSample> systemClusters,
                                                                     OwnerSampleSelection selection) {
    const auto config = MeetingSpeakerIdentification::defaultIdentityConfig();
    std::optional<std::vector<float>> anchor;
    if (config_.speakerIdentificationEnabled) {
        const auto profiles = co_await loadSpeakerProfilesOnce();
        if (profiles) {
            const auto owner = std::find_if(profiles->begin(), profiles->end(), [](const auto& profile) { return profile.isOwner; });
            if (owner != profiles->end() && !owner->embedding.empty()) anchor = owner->embedding;
        }
    }
    if (!anchor && selection.ownerSample) anchor = selection.ownerSample->embedding;

    if (anchor && !anchor->empty() && !micResult.chunkEmbeddings.empty()) {
        std::vector<MicEmbeddingWindow> windows;
        for (const auto& chunk : micResult.chunkEmbeddings) windows.push_back({chunk.windowStart, chunk.windowEnd, chunk.embedding});
        std::vector<MicDiarSegment> segments;
        for (const auto& segment : micResult.segments) segments.push_back({segment.speakerId, segment.startTime, segment.endTime, {}});
        std::vector<std::vector<float>> systemEmbeddings;
        for (const auto& cluster : systemClusters) {
            if (!cluster.embedding.empty()) systemEmbeddings.push_back(cluster.embedding);
        }
        const auto split =
            MicSpeakerSplitter::split(segments, windows, SpeakerIdentityResolver::l2Normalized(*anchor), systemEmbeddings, config);
        Log::meeting().publicNotice("mic_guest_windows", {LogPublicField::count("owner", split.decision.ownerWindowCount),
                                                          LogPublicField::count("guest", split.decision.guestWindowCount),
                                                          LogPublicField::count("echo", split.decision.echoWindowCount)});
        Log::meeting().publicNotice(
            "mic_split_decision",
            {LogPublicField::constant("reason", micSplitOutcomeToken(split.decision.outcome)), LogPublicField::constant("path", "anchored"),
             LogPublicField::count("guest_clusters", split.decision.guestClusterCount),
             LogPublicField::seconds("guest_speech_s", static_cast<std::int64_t>(split.decision.guestSpeechSeconds))});
        MicSegmentationDecision decision;
        for (const auto& range : split.echoRanges) decision.echoRanges.push_back({range.lowerBound(), range.upperBound()});
        if (split.didSplit) {
            MicSegmentation segmentation;
            for (const auto& segment : split.segments) {
                segmentation.segments.push_back(
                    {segment.speakerId, static_cast<float>(segment.start), static_cast<float>(segment.end)});
            }
            segmentation.speakerDatabase = split.speakerDatabase;
            decision.segmentation = std::move(segmentation);
        }
        co_return decision;
    }

    std::vector<SpeakerClusterSample> surviving;
    for (const auto& cluster : micClusters) {
        if (!selection.vetoedClusterKeys.contains(cluster.clusterKey)) surviving.push_back(cluster);
    }
    const auto verdict = MicSplitEvidenceGuard::evaluate(surviving, config);
    Log::meeting().publicNotice("mic_split_decision",
                                {LogPublicField::constant("reason", micSplitOutcomeToken(verdict.outcome)),
                                 LogPublicField::constant("path", "evidence"),
                                 LogPublicField::count("guest_clusters", std::max(verdict.qualifyingClusterCount - 1, 0)),
                                 LogPublicField::seconds("guest_speech_s", 0)});
    if (!verdict.shouldSplit) co_return MicSegmentationDecision::none();
    MicSegmentationDecision decision;
    MicSegmentation segmentation;
    segmentation.segments = micResult.segments;
    segmentation.speakerDatabase = micResult.speakerEmbeddings;
    decision.segmentation = std::move(segmentation);
    co_return decision;
}

}  // namespace tandrel
