#include <exception>
#include <map>

#include "MeetingPolicyKit/Speakers/CalendarSpeakerPriors.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerNameInference.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using DataClass = MeetingProcessingDataClass;
using MeetingChunkDiagnostics::characterCount;


// Never fails: a provider error counts as no configuration.
Task<std::optional<AppConfig>> configOrNone(MeetingProcessingConfigProvider provider) {
    try {
        Task<std::optional<AppConfig>> reading = provider();
        std::optional<AppConfig> config = co_await reading;
        co_return config;
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

Task<std::vector<std::string>> MeetingSession::attendeeNamesOnce() {
    if (cachedCalendarAttendees_) co_return *cachedCalendarAttendees_;
    std::vector<std::string> names;
    if (calendarAttendeeNames) {
        Task<std::vector<std::string>> asked = calendarAttendeeNames();
        const std::vector<std::string> raw = co_await asked;
        names = CalendarSpeakerPriors::attendeeNameCandidates(raw);
    }
    cachedCalendarAttendees_ = names;
    co_return names;
}

Task<std::vector<SpeakerNameSuggestion>> MeetingSession::inferSpeakerNameSuggestions(StopCheckpoint::ReconcileArtifacts reconcile,
                                                                                    std::vector<std::string> attendeeNames,
                                                                                    MeetingProcessingAuthorization authorization,
                                                                                    AppConfig processingConfig) {
    std::vector<std::string> labels;
    std::map<std::string, std::string> clusterOfLabel;  // the first speaker keeps a shared label
    for (const auto& speaker : reconcile.speakers) {
        if (!SpeakerRelabeler::isAnonymousPipelineLabel(speaker.displayLabel)) continue;
        labels.push_back(speaker.displayLabel);
        clusterOfLabel.emplace(speaker.displayLabel, speaker.clusterKey);
    }
    if (labels.empty()) co_return std::vector<SpeakerNameSuggestion>{};

    const std::string prompt = SpeakerNameInference::buildPrompt(reconcile.rawTranscript, labels, attendeeNames);
    MeetingProcessingConfigProvider currentConfig = [weak = weak_from_this()] { return currentProcessingConfig(weak); };
    std::string answer;
    try {
        Task<std::string> call = MeetingSummaryClient::inferSpeakerNames(prompt, processingConfig, authorization, currentConfig, nullptr,
                                                                         privacyGateway.value_or(CloudEgressPrivacyGateway::production()));
        answer = co_await call;
    } catch (...) {
        Log::meeting().publicError("speaker_name_inference_failed_non_fatal");
        co_return std::vector<SpeakerNameSuggestion>{};
    }

    const std::set<std::string> eligible(labels.begin(), labels.end());
    std::vector<SpeakerNameSuggestion> suggestions;
    for (auto parsed : SpeakerNameInference::parseSuggestions(answer, reconcile.rawTranscript, eligible, {0.7, 240})) {
        const auto cluster = clusterOfLabel.find(parsed.clusterKey);
        if (cluster == clusterOfLabel.end()) continue;
        parsed.clusterKey = cluster->second;
        parsed.source = SpeakerSuggestionSource::llm;
        suggestions.push_back(std::move(parsed));
    }
    Log::meeting().publicNotice("speaker_name_suggestions",
                                {LogPublicField::count("eligible", static_cast<std::int64_t>(labels.size())),
                                 LogPublicField::count("suggested", static_cast<std::int64_t>(suggestions.size()))});
    co_return suggestions;
}

Task<StopCheckpoint::NotesArtifacts> MeetingSession::runNotes(StopCheckpoint::ReconcileArtifacts reconcile, std::string generatedTitle) {
    MeetingProcessingConfigProvider currentConfig = [weak = weak_from_this()] { return currentProcessingConfig(weak); };
    StopCheckpoint::NotesArtifacts artifacts;
    artifacts.templateSnapshot = MeetingTemplates::resolveDefinition(config_.defaultMeetingTemplateID, config_.customMeetingTemplates).snapshot();

    MeetingCapturedVisualContext drained;
    if (screenContextDrain) {
        try {
            Task<MeetingCapturedVisualContext> draining = screenContextDrain();
            drained = co_await draining;
        } catch (...) {
            drained = {};  // screen context is optional enrichment
        }
    }
    const auto drainedCharacters = characterCount(drained.text);
    // g++ 12 mishandles temporaries built inside a co_await operand: each task is made first.
    MeetingStopSummaryAuthorizationPolicy::ConfigProvider decisionConfig = [currentConfig] { return configOrNone(currentConfig); };
    Task<MeetingStopSummaryDecision> deciding = MeetingStopSummaryAuthorizationPolicy::resolve(
        std::move(drained), meetingContextCaptureScope, manualNotesProvider, decisionConfig);
    MeetingStopSummaryDecision decision = co_await deciding;
    Log::meeting().publicNotice("visual_context_drained",
                                {LogPublicField::count("characters", drainedCharacters),
                                 LogPublicField::flag("included_in_prompt", !decision.visualContext.empty()),
                                 LogPublicField::flag("ocr_enabled", screenContextUsesOCR(config_))});

    if (!decision.config || !decision.authorization) {
        Log::meeting().publicNotice("automatic_notes_skipped",
                                    {LogPublicField::constant("reason", "policy"), LogPublicField::flag("allowed", false)});
    } else {
        if (onProgress) onProgress(MeetingProcessingStage::summarizingNotes);
        std::optional<std::string> visualContext;
        if (!decision.visualContext.empty()) visualContext = decision.visualContext;
        try {
            // The client validates the grant for exactly the classes it sends, re-reads the live
            // configuration before and after projecting, and picks the backend it was granted for.
            Task<std::string> summary = MeetingSummaryClient::summarize(
                reconcile.rawTranscript, generatedTitle, *decision.config, *decision.authorization, artifacts.templateSnapshot,
                std::nullopt, decision.manualNotes, visualContext, currentConfig, nullptr,
                privacyGateway.value_or(CloudEgressPrivacyGateway::production()));
            artifacts.formattedNotes = co_await summary;
        } catch (...) {
            const auto error = std::current_exception();
            if (MeetingProcessingAuthorizationError::isFinalDispatchRevocation(error)) {
                Log::meeting().publicNotice("automatic_notes_skipped_after_revocation");
                artifacts.formattedNotes.clear();
            } else {
                bool privacyBoundary = false;
                try {
                    std::rethrow_exception(error);
                } catch (const CloudEgressPrivacyError&) {
                    privacyBoundary = true;
                } catch (...) {
                }
                if (privacyBoundary) {
                    Log::meeting().publicNotice("automatic_notes_skipped_at_privacy_boundary");
                    artifacts.formattedNotes.clear();
                } else {
                    Log::meeting().publicError("summary_generation_failed");
                    artifacts.formattedNotes =
                        MeetingSummaryClient::summaryFailureNotes(reconcile.rawTranscript, generatedTitle, error, decision.manualNotes);
                }
            }
        }
    }

    Task<std::vector<std::string>> attendeesTask = attendeeNamesOnce();
    const std::vector<std::string> attendees = co_await attendeesTask;
    Task<std::optional<AppConfig>> configTask = configOrNone(currentConfig);
    const std::optional<AppConfig> config = co_await configTask;
    if (config) {
        const auto granted = MeetingProcessingAuthorizer::authorize(
            {MeetingProcessingTrigger::liveStop, MeetingProcessingOperation::speakerInference,
             {DataClass::transcript, DataClass::calendarAttendees}},
            *config);
        if (const auto* authorization = granted.authorization()) {
            Task<std::vector<SpeakerNameSuggestion>> inferring =
                inferSpeakerNameSuggestions(reconcile, attendees, *authorization, *config);
            artifacts.speakerNameSuggestions = co_await inferring;
        }
    }
    Task<std::vector<SpeakerNameSuggestion>> draining = drainActiveSpeakerSuggestions(reconcile.diarizationSegments);
    std::vector<SpeakerNameSuggestion> observed = co_await draining;
    for (auto& suggestion : observed) {
        artifacts.speakerNameSuggestions.push_back(std::move(suggestion));
    }
    co_return artifacts;
}

}  // namespace tandrel
