// The built-in templates of the catalogue: their texts are the program's vocabulary, kept exactly.
#include <algorithm>

#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

struct BuiltInSection {
    const char* title;
    const char* detail;
};

struct BuiltIn {
    const char* id;
    const char* name;
    const char* icon;
    const char* context;
    std::vector<BuiltInSection> sections;
};

std::vector<BuiltIn> builtIns()
{
    return {
        {"one-to-one",
         "1 to 1",
         "person.fill",
         "Notes for a 1:1 with a team member. Keep them concise and actionable — priorities, progress, support needs, "
         "and feedback.",
         {{"Check-In", "A brief summary of how the conversation opened and the overall tone."},
          {"Topics Discussed", "Main themes raised by either person."},
          {"Support Needed", "Blockers, concerns, or asks for help."},
          {"Commitments", "Follow-ups or commitments made by either person, as checkboxes with owners."},
          {"Manager Notes", "Coaching, feedback, or context that should be remembered."}}},
        {"customer-discovery",
         "Customer: Discovery",
         "person.crop.circle.badge.questionmark",
         "Notes for a customer discovery call. Focus on the customer's context, pain points, and buying signals.",
         {{"Customer Context", "Company, role, or situation if mentioned."},
          {"Problems and Pain Points", "Explicit frustrations, blockers, or unmet needs."},
          {"Current Workflow", "How they currently solve the problem today."},
          {"Buying Signals", "Indicators of urgency, budget, timing, or decision process."},
          {"Next Steps", "Follow-up actions, owners, and dates if mentioned, as checkboxes."}}},
        {"hiring",
         "Hiring",
         "briefcase.fill",
         "Interview notes for a hiring conversation. Capture a clear, evidence-based read on the candidate.",
         {{"Candidate Snapshot", "A concise overview of the candidate and relevant background."},
          {"Strengths", "Positive signals from the conversation."},
          {"Concerns", "Risks, gaps, or open questions."},
          {"Role Fit", "Why they do or do not fit the role as discussed."},
          {"Decision and Next Steps", "Hiring decision, interview progression, or follow-up items, as checkboxes."}}},
        {"stand-up",
         "Stand-Up",
         "figure.stand",
         "Notes for a team stand-up. Keep it tight and status-focused.",
         {{"Yesterday", "Work completed or progress since the last update."},
          {"Today", "Planned work or priorities for today."},
          {"Blockers", "Risks, delays, or dependencies."},
          {"Coordination Notes", "Decisions, asks, or cross-team alignment points."}}},
        {"weekly-team-meeting",
         "Weekly Team Meeting",
         "calendar",
         "Notes for a weekly team meeting. Summarize the most important updates and decisions.",
         {{"Weekly Overview", "A concise summary of the most important updates from the meeting."},
          {"Progress Updates", "Key workstreams and status changes."},
          {"Decisions", "Decisions made or confirmed."},
          {"Risks and Open Questions", "Issues that need attention or follow-up."},
          {"Action Items", "Tasks, owners, and timing if mentioned, as checkboxes."}}},
    };
}

}  // namespace

const std::vector<CustomMeetingTemplate>& MeetingTemplates::defaultTemplates()
{
    // Built once per process; the section ids are new each launch.
    static const std::vector<CustomMeetingTemplate> templates = [] {
        std::vector<CustomMeetingTemplate> list;
        for (const BuiltIn& builtIn : builtIns()) {
            CustomMeetingTemplate entry{builtIn.id, builtIn.name, builtIn.context,
                                        normalizedCustomIcon(std::string(builtIn.icon)), {}};
            for (const BuiltInSection& section : builtIn.sections) {
                entry.sections.push_back({newUUIDText(), section.title, section.detail});
            }
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return templates;
}

const std::set<std::string>& MeetingTemplates::builtInIDs()
{
    static const std::set<std::string> ids = [] {
        std::set<std::string> set;
        for (const CustomMeetingTemplate& entry : defaultTemplates()) {
            set.insert(entry.id);
        }
        return set;
    }();
    return ids;
}

std::string MeetingTemplates::resolvedDefinitionID(const std::string& id,
                                                   const std::vector<CustomMeetingTemplate>& customTemplates)
{
    const std::string trimmed = trimmedWhitespace(id);
    const bool known = builtInIDs().contains(trimmed) ||
                       std::any_of(customTemplates.begin(), customTemplates.end(),
                                   [&](const CustomMeetingTemplate& entry) { return entry.id == trimmed; });
    return known ? trimmed : std::string(automaticTemplateID);
}

std::optional<MeetingTemplateDefinition> MeetingTemplates::resolveExactDefinition(
    const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates)
{
    const std::string trimmed = trimmedWhitespace(id);
    if (trimmed.empty() || trimmed == automaticTemplateID) {
        return MeetingTemplateDefinition{std::string(automaticTemplateID), "Automatic", MeetingTemplateKind::automatic, ""};
    }
    const bool builtIn = builtInIDs().contains(trimmed);
    for (const CustomMeetingTemplate& entry : customTemplates) {
        if (trimmedWhitespace(entry.id) == trimmed) {
            return MeetingTemplateDefinition{trimmed, entry.name, builtIn ? MeetingTemplateKind::builtin : MeetingTemplateKind::custom,
                                             entry.prompt};
        }
    }
    for (const CustomMeetingTemplate& entry : defaultTemplates()) {
        if (entry.id == trimmed) {
            return MeetingTemplateDefinition{trimmed, entry.name, MeetingTemplateKind::builtin, entry.prompt};
        }
    }
    return std::nullopt;
}

MeetingTemplateDefinition MeetingTemplates::resolveDefinition(const std::string& id,
                                                              const std::vector<CustomMeetingTemplate>& customTemplates)
{
    return resolveExactDefinition(id, customTemplates).value_or(*resolveExactDefinition(std::string(automaticTemplateID), {}));
}

}  // namespace tandrel
