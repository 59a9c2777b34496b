#include <exception>

#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\v\f");
    return text.substr(first, last - first + 1);
}

using MeetingChunkDiagnostics::characterCount;

}  // namespace

Task<std::optional<AppConfig>> MeetingSession::currentProcessingConfig(std::weak_ptr<MeetingSession> weak) {
    auto self = weak.lock();
    if (!self) co_return std::nullopt;
    if (self->processingConfigProvider) {
        auto config = co_await self->processingConfigProvider();
        co_return config;
    }
    co_return self->config_;
}

Task<StopCheckpoint::TitleArtifacts> MeetingSession::runTitle(StopCheckpoint::ReconcileArtifacts reconcile) {
    if (onProgress) {
        onProgress(MeetingProcessingStage::generatingTitle);
    }
    MeetingProcessingConfigProvider currentConfig = [weak = weak_from_this()] { return currentProcessingConfig(weak); };
    const std::set<MeetingProcessingDataClass> transcriptOnly{MeetingProcessingDataClass::transcript};

    std::string title = title_;
    bool settled = false;
    if (auto live = co_await userEditedLiveTitle()) {
        title = trimmed(*live);
        settled = true;
    } else if (auto initial = protectedInitialTitleCandidate(title_, initialTitleSource_)) {
        title = *initial;
        settled = true;
    }

    if (!settled) {
        std::optional<AppConfig> config;
        try {
            config = co_await currentConfig();
        } catch (const std::exception&) {
            config.reset();
        }
        if (config) {
            const auto decision = MeetingProcessingAuthorizer::authorize(
                {MeetingProcessingTrigger::liveStop, MeetingProcessingOperation::title, transcriptOnly}, *config);
            if (const auto* authorization = decision.authorization()) {
                std::optional<std::string> generated;
                try {
                    // The title grant names the in-application title backend whatever summary backend
                    // is configured, so the client's own choice runs: where this system has no
                    // operating-system model, the built-in local model makes the title.
                    generated = co_await MeetingSummaryClient::generateTitle(reconcile.rawTranscript, *config, *authorization,
                                                                             transcriptOnly, currentConfig, titleBackendOverride,
                                                                             titleLocalFallbackOverride);
                } catch (const std::exception&) {
                    // Title generation is optional enrichment: the current title stays.
                    Log::meeting().publicNotice("title_generation_failed_non_critical");
                    generated.reset();
                }
                const std::string candidate = generated ? trimmed(*generated) : std::string();
                if (!candidate.empty()) {
                    if (candidate != title_) {
                        Log::meeting().publicNotice("title_generated", {LogPublicField::count("characters", characterCount(candidate)),
                                                                        LogPublicField::flag("generated", true)});
                    }
                    title = candidate;
                }
            }
        }
    }

    const auto config = co_await currentConfig();
    bool allowsAutoNotes = false;
    if (config) {
        allowsAutoNotes = MeetingProcessingAuthorizer::authorize(
                              {MeetingProcessingTrigger::liveStop, MeetingProcessingOperation::summary, transcriptOnly}, *config)
                              .authorization() != nullptr;
    }
    co_return StopCheckpoint::TitleArtifacts{std::move(title), allowsAutoNotes};
}

}  // namespace tandrel
