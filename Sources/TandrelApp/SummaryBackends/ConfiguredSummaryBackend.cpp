#include "TandrelApp/SummaryBackends/ConfiguredSummaryBackend.hpp"

#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"

namespace tandrel {

Task<std::string> ConfiguredSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                      std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                      AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                      std::optional<std::string> visualContext) const {
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await exchange(Purpose::notes, std::move(system), std::move(user), std::move(config), std::nullopt);
}

Task<std::string> ConfiguredSummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                     std::optional<std::string> modelOverride) const {
    co_return co_await exchange(Purpose::chat, std::move(system), std::move(user), std::move(config), std::move(modelOverride));
}

}  // namespace tandrel
