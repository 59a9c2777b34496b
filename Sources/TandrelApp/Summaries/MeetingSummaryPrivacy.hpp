#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyOperation.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyProjection.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"

namespace tandrel {

// The inputs of a summary, or the user message of a chat-style request, in the projected form a
// remote destination may receive: each text a privacy field, all projected in one pass, taken
// back out by field id, with the projection that the transport checks the body against and the
// session that restores the answer. Stateless; any task.
namespace MeetingSummaryPrivacy {

struct SummarySource {
    std::string transcript;
    std::string meetingTitle;
    MeetingTemplateSnapshot templateSnapshot;
    std::optional<std::string> existingNotes;
    std::optional<std::string> manualNotes;
    std::optional<std::string> visualContext;
};

struct SummaryInputs {
    std::string transcript;
    std::string meetingTitle;
    MeetingTemplateSnapshot templateSnapshot;  // only the prompt projected
    std::optional<std::string> existingNotes;
    std::optional<std::string> manualNotes;
    std::optional<std::string> visualContext;
    CloudEgressPrivacyProjection projection;
};

struct ChatInput {
    std::string user;
    CloudEgressPrivacyProjection projection;
};

// One fresh privacy session per summary. The operation's errors pass unchanged; a field missing
// from the projection is CloudEgressPrivacyError::missingProjectedField.
Task<SummaryInputs> projectSummary(SummarySource source, CloudEgressPrivacyGateway gateway);

// Through the caller's operation, so that several messages share one session and its known entities.
Task<ChatInput> projectChat(std::string user, std::shared_ptr<CloudEgressPrivacyOperation> operation);

}  // namespace MeetingSummaryPrivacy

}  // namespace tandrel
