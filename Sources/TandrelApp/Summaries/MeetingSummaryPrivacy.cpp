#include "TandrelApp/Summaries/MeetingSummaryPrivacy.hpp"

#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

[[noreturn]] void missingField() { throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::missingProjectedField); }

void appendIfIncluded(const std::optional<std::string>& text, const char* id, std::vector<CloudEgressPrivacyField>& fields) {
    if (text && !trimmedWhitespace(*text).empty()) {
        fields.push_back({id, *text});
    }
}

std::string projectedField(const CloudEgressPrivacyProjection& projection, const char* id) {
    const auto field = projection.projection.field(id);
    if (!field) {
        missingField();
    }
    return field->text;
}

std::optional<std::string> projectedOptional(const std::optional<std::string>& original, const char* id,
                                             const CloudEgressPrivacyProjection& projection) {
    if (!original || trimmedWhitespace(*original).empty()) {
        return original;
    }
    return projectedField(projection, id);
}

}  // namespace

Task<MeetingSummaryPrivacy::SummaryInputs> MeetingSummaryPrivacy::projectSummary(SummarySource source, CloudEgressPrivacyGateway gateway) {
    const auto operation = gateway.makeOperation();
    std::vector<CloudEgressPrivacyField> fields{{"transcript", source.transcript},
                                                {"meeting_title", source.meetingTitle},
                                                {"template_prompt", source.templateSnapshot.prompt}};
    appendIfIncluded(source.existingNotes, "existing_notes", fields);
    appendIfIncluded(source.manualNotes, "manual_notes", fields);
    appendIfIncluded(source.visualContext, "visual_context", fields);
    CloudEgressPrivacyProjection projection = co_await operation->project(std::move(fields));

    SummaryInputs inputs;
    inputs.transcript = projectedField(projection, "transcript");
    inputs.meetingTitle = projectedField(projection, "meeting_title");
    inputs.templateSnapshot = source.templateSnapshot;
    inputs.templateSnapshot.prompt = projectedField(projection, "template_prompt");
    inputs.existingNotes = projectedOptional(source.existingNotes, "existing_notes", projection);
    inputs.manualNotes = projectedOptional(source.manualNotes, "manual_notes", projection);
    inputs.visualContext = projectedOptional(source.visualContext, "visual_context", projection);
    inputs.projection = std::move(projection);
    co_return inputs;
}

Task<MeetingSummaryPrivacy::ChatInput> MeetingSummaryPrivacy::projectChat(std::string user,
                                                                          std::shared_ptr<CloudEgressPrivacyOperation> operation) {
    std::vector<CloudEgressPrivacyField> fields;
    fields.push_back(CloudEgressPrivacyField{std::string("chat_user"), user});
    CloudEgressPrivacyProjection projection = co_await operation->project(std::move(fields));
    std::string projected = projectedField(projection, "chat_user");
    co_return ChatInput{std::move(projected), std::move(projection)};
}

}  // namespace tandrel
