#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/SpeakerSampleFileStore.hpp"
#include "TandrelApp/MeetingSession/MeetingSpeakerProfiles.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr float kBlendAlpha = 0.9f;
constexpr const char* kOwnerProfileID = "owner";

// One more refinement; a count at its limit stays there rather than wrapping.
std::int32_t nextUpdateCount(std::int32_t count)
{
    std::int32_t next = 0;
    if (__builtin_add_overflow(count, 1, &next)) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return next;
}

// The stored profile moved towards the new voice, with its speech time and refinement counted.
SpeakerProfileRecord refined(SpeakerProfileRecord profile, const std::vector<float>& stored,
                             const std::vector<float>& fresh, double speechSeconds)
{
    const std::vector<float> blended = SpeakerIdentityResolver::blend(stored, fresh, kBlendAlpha);
    profile.embeddingBase64 = SpeakerEmbeddingCodec::encode(blended);
    profile.embeddingDim = static_cast<std::int32_t>(blended.size());
    profile.durationSeconds += speechSeconds;
    profile.updateCount = nextUpdateCount(profile.updateCount);
    return profile;
}

SpeakerProfileRecord newProfile(std::string id, bool isOwner, const std::vector<float>& embedding, double seconds,
                                std::string source)
{
    return {std::move(id), std::nullopt, isOwner, SpeakerEmbeddingCodec::encode(embedding),
            static_cast<std::int32_t>(embedding.size()), seconds, 1, std::move(source), "", "", std::nullopt};
}

// "You" and "Others" name the channels, not people; anonymous pipeline labels count as named.
bool isChannelLabel(std::string_view label)
{
    const std::string trimmed = trimmedWhitespace(label);
    return SpeakerText::equalIgnoringCase(trimmed, "You") || SpeakerText::equalIgnoringCase(trimmed, "Others");
}

void removeClipFiles(const std::vector<AutoSpeakerSampleClip>& clips)
{
    for (const AutoSpeakerSampleClip& clip : clips) {
        std::error_code ignored;
        std::filesystem::remove(clip.tempAudioPath, ignored);
    }
}

}  // namespace

void CompletedMeetingPersistence::persistSpeakerOutcomes(std::int64_t meetingID,
                                                         const std::vector<MeetingSpeakerOutcome>& speakers,
                                                         const std::optional<std::vector<float>>& ownerVoiceEmbedding,
                                                         double ownerVoiceSpeechSeconds, bool biometricPersistenceAllowed)
{
    if (!libraryAllowsMeetingWork()) {
        return;
    }
    if (speakers.empty() && !ownerVoiceEmbedding) {
        return;
    }
    DictationStore& library = dependencies_.library;
    const bool allowed = biometricPersistenceAllowed && dependencies_.host.config().speakerIdentificationEnabled;
    try {
        std::vector<MeetingSpeakerRecord> records;
        if (!allowed) {
            // Without consent no voice reaches a profile, and no embedding is kept.
            for (const MeetingSpeakerOutcome& outcome : speakers) {
                records.push_back({meetingID, outcome.clusterKey, outcome.displayLabel, std::nullopt, std::nullopt,
                                   outcome.speechSeconds, std::nullopt, outcome.suggestedName, outcome.suggestionSource});
            }
            library.replaceMeetingSpeakers(meetingID, records);
            return;
        }

        std::map<std::string, SpeakerProfileRecord> profiles;
        for (SpeakerProfileRecord& profile : library.speakerProfiles()) {
            profiles.emplace(profile.id, std::move(profile));
        }
        const auto store = [&](const SpeakerProfileRecord& profile) {
            library.upsertSpeakerProfile(profile);
            profiles.insert_or_assign(profile.id, profile);
        };

        bool ownerStepDone = false;
        if (ownerVoiceEmbedding && !ownerVoiceEmbedding->empty()) {
            const std::vector<float> ownerVoice = SpeakerIdentityResolver::l2Normalized(*ownerVoiceEmbedding);
            const auto owner = profiles.find(kOwnerProfileID);
            const std::optional<std::vector<float>> stored =
                owner != profiles.end() ? SpeakerEmbeddingCodec::decode(owner->second.embeddingBase64) : std::nullopt;
            if (stored) {
                store(refined(owner->second, *stored, *ownerVoiceEmbedding, ownerVoiceSpeechSeconds));
            } else if (owner != profiles.end()) {
                // An unreadable voice is replaced; the profile keeps its name and everything else.
                SpeakerProfileRecord repaired = owner->second;
                repaired.embeddingBase64 = SpeakerEmbeddingCodec::encode(ownerVoice);
                repaired.embeddingDim = static_cast<std::int32_t>(ownerVoice.size());
                store(repaired);
                Log::meeting().publicNotice("owner_voice_profile_enrolled");
            } else {
                store(newProfile(kOwnerProfileID, true, ownerVoice, ownerVoiceSpeechSeconds, "owner"));
                Log::meeting().publicNotice("owner_voice_profile_enrolled");
            }
            ownerStepDone = true;
        }

        for (const MeetingSpeakerOutcome& outcome : speakers) {
            std::optional<std::string> profileID = outcome.matchedProfileID;
            bool found = false;
            if (profileID && !outcome.isOwnerBleed && !outcome.isEchoMerged && outcome.embedding) {
                const auto matched = profiles.find(*profileID);
                const std::optional<std::vector<float>> stored =
                    matched != profiles.end() ? SpeakerEmbeddingCodec::decode(matched->second.embeddingBase64) : std::nullopt;
                if (stored) {
                    store(refined(matched->second, *stored, *outcome.embedding, outcome.speechSeconds));
                    found = true;
                }
            }
            if (!found && outcome.isNewProfileCandidate && outcome.embedding) {
                SpeakerProfileRecord created =
                    newProfile(UUID::random().uppercaseText(), false, *outcome.embedding, outcome.speechSeconds, "auto");
                profileID = created.id;
                store(created);
                found = true;
            }
            if (!found && outcome.isOwnerBleed && profileID == kOwnerProfileID && !profiles.contains(kOwnerProfileID)) {
                profileID.reset();
            }
            std::optional<std::string> embedding;
            if (outcome.embedding) {
                embedding = SpeakerEmbeddingCodec::encode(*outcome.embedding);
            }
            records.push_back({meetingID, outcome.clusterKey, outcome.displayLabel, profileID, outcome.similarity,
                               outcome.speechSeconds, embedding, outcome.suggestedName, outcome.suggestionSource});
        }

        const bool ownerLinked = std::any_of(records.begin(), records.end(), [](const MeetingSpeakerRecord& record) {
            return record.profileID == kOwnerProfileID;
        });
        if (ownerStepDone && !ownerLinked) {
            std::set<std::string> keys;
            for (const MeetingSpeakerRecord& record : records) {
                keys.insert(record.clusterKey);
            }
            std::string key = "mic:owner";
            for (int suffix = 2; keys.contains(key); ++suffix) {
                key = "mic:owner:" + std::to_string(suffix);
            }
            records.push_back({meetingID, key, "You", std::string(kOwnerProfileID), std::nullopt, ownerVoiceSpeechSeconds,
                               std::nullopt, std::nullopt, std::nullopt});
        }
        library.replaceMeetingSpeakers(meetingID, records);
    } catch (...) {
        Log::meeting().publicError("speaker_identity_persistence_failed_non_fatal");
        classify(std::current_exception(), DatabaseFailureContext::write);
    }
}

void CompletedMeetingPersistence::persistActiveSpeakerEvents(std::int64_t meetingID,
                                                             const std::vector<ActiveSpeakerUIEvent>& events)
{
    if (!libraryAllowsMeetingWork() || events.empty()) {
        return;
    }
    std::vector<ActiveSpeakerEventRecord> records;
    records.reserve(events.size());
    for (const ActiveSpeakerUIEvent& event : events) {
        records.push_back({meetingID, static_cast<std::int32_t>(records.size()), event.timestamp, event.name});
    }
    try {
        dependencies_.library.replaceActiveSpeakerEvents(meetingID, records);
        Log::meeting().publicNotice("active_speaker_events_persisted",
                                    {LogPublicField::count("events", static_cast<std::int64_t>(records.size()))});
    } catch (...) {
        Log::meeting().publicError("active_speaker_events_persistence_failed_non_fatal");
        classify(std::current_exception(), DatabaseFailureContext::write);
    }
}

void CompletedMeetingPersistence::adoptAutoSpeakerSampleClips(const MeetingSessionResult& result, std::int64_t meetingID)
{
    const std::vector<AutoSpeakerSampleClip>& clips = result.speakerSampleClips;
    if (clips.empty()) {
        return;
    }
    if (!result.speakerIdentityPersistenceAllowed || !libraryAllowsMeetingWork()) {
        removeClipFiles(clips);
        return;
    }
    DictationStore& library = dependencies_.library;
    const SpeakerSampleFileStore samples(dependencies_.speakerSamplesDirectory);
    std::int64_t adopted = 0;
    try {
        std::map<std::string, std::string> profileByCluster;
        for (const MeetingSpeakerRecord& row : library.meetingSpeakers(meetingID)) {
            if (row.profileID) {
                profileByCluster.emplace(row.clusterKey, *row.profileID);
            }
        }
        for (const AutoSpeakerSampleClip& clip : clips) {
            const auto profile = profileByCluster.find(clip.clusterKey);
            bool adopt = false;
            if (profile != profileByCluster.end()) {
                const std::optional<SpeakerSampleRecord> existing = library.speakerSample(profile->second);
                // A sample the user recorded is never replaced; a meeting's only by a clearly longer run.
                adopt = !existing || (existing->sourceMeetingID && clip.cleanRunSeconds >= existing->seconds + 1.0);
            }
            if (!adopt) {
                removeClipFiles({clip});
                continue;
            }
            const std::filesystem::path sample = samples.adoptClip(clip.tempAudioPath, profile->second);
            library.upsertSpeakerSample({profile->second, sample.string(), meetingID, clip.startSeconds, clip.endSeconds,
                                         clip.seconds, ""});
            ++adopted;
            Log::meeting().publicNotice("speaker_sample_captured",
                                        {LogPublicField::seconds("seconds", static_cast<std::int64_t>(clip.seconds)),
                                         LogPublicField::constant("source", "auto")});
        }
    } catch (...) {
        removeClipFiles(clips);
        Log::meeting().publicError("speaker_sample_adoption_failed_non_fatal");
        classify(std::current_exception(), DatabaseFailureContext::write);
    }
    if (adopted > 0) {
        Log::meeting().publicNotice("speaker_samples_adopted", {LogPublicField::count("count", adopted)});
    }
}

void CompletedMeetingPersistence::publishSpeakersIdentified(const MeetingSessionResult& result, std::int64_t meetingID)
{
    std::set<std::string> labels;
    for (const MeetingSpeakerOutcome& outcome : result.speakers) {
        labels.insert(outcome.displayLabel);
    }
    if (labels.empty() || !dependencies_.host.publishEvent) {
        return;
    }
    const auto named = std::count_if(labels.begin(), labels.end(), [](const std::string& label) { return !isChannelLabel(label); });
    dependencies_.host.publishEvent(LocalAPILifecycleEvent{LocalAPILifecycleEvent::SpeakersIdentified{
        meetingID, static_cast<std::int64_t>(labels.size()), static_cast<std::int64_t>(named)}});
}

std::optional<std::vector<KnownSpeakerProfile>> CompletedMeetingPersistence::loadSpeakerProfilesForMeetingStop()
{
    if (!libraryAllowsMeetingWork()) {
        return std::nullopt;
    }
    std::vector<SpeakerProfileRecord> records;
    try {
        records = dependencies_.library.speakerProfiles();
    } catch (...) {
        classify(std::current_exception(), DatabaseFailureContext::read);
        return std::nullopt;
    }
    return knownSpeakerProfiles(records, true);
}

}  // namespace tandrel
