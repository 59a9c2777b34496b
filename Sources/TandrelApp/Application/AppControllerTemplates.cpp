// The controller's template and meeting-mode changes.
#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/AppShell/MeetingTemplateSelectionError.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

const std::string automaticTemplateID(MeetingTemplates::automaticTemplateID);

bool hasContent(const std::string& trimmedPrompt, const std::vector<MeetingTemplateSection>& sections)
{
    return !trimmedPrompt.empty() || std::any_of(sections.begin(), sections.end(), [](const MeetingTemplateSection& s) {
               return !trimmedWhitespace(s.title).empty();
           });
}

}  // namespace

std::optional<std::string> AppController::createCustomMeetingTemplate(const std::string& name, const std::string& prompt,
                                                                      const std::string& icon,
                                                                      const std::vector<MeetingTemplateSection>& sections)
{
    CustomMeetingTemplate created;
    created.name = trimmedWhitespace(name);
    created.prompt = trimmedWhitespace(prompt);
    if (created.name.empty() || !hasContent(created.prompt, sections)) {
        return std::nullopt;
    }
    created.icon = MeetingTemplates::normalizedCustomIcon(MeetingTemplates::normalizedCustomIcon(icon));
    created.id = newUUIDText();
    created.sections = sections;
    if (!updateConfig([&](AppConfig& config) { config.customMeetingTemplates.push_back(created); })) {
        return std::nullopt;
    }
    return created.id;
}

void AppController::updateCustomMeetingTemplate(const std::string& id, const std::string& name, const std::string& prompt,
                                                const std::string& icon,
                                                const std::optional<std::vector<MeetingTemplateSection>>& sections)
{
    const std::string trimmedName = trimmedWhitespace(name);
    if (trimmedName.empty()) {
        return;
    }
    updateConfig([&](AppConfig& config) {
        auto& templates = config.customMeetingTemplates;
        const auto entry = std::find_if(templates.begin(), templates.end(),
                                        [&](const CustomMeetingTemplate& candidate) { return candidate.id == id; });
        if (entry == templates.end()) {
            return;
        }
        entry->name = trimmedName;
        entry->prompt = trimmedWhitespace(prompt);
        entry->icon = MeetingTemplates::normalizedCustomIcon(icon);
        if (sections) {
            entry->sections = *sections;
        }
    });
}

void AppController::deleteCustomMeetingTemplate(const std::string& id)
{
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.customMeetingTemplates, [&](const CustomMeetingTemplate& entry) { return entry.id == id; });
        if (config.defaultMeetingTemplateID == id) {
            config.defaultMeetingTemplateID = automaticTemplateID;
        }
        for (MeetingMode& mode : config.meetingModes) {
            if (mode.templateID == id) {
                mode.templateID = automaticTemplateID;
            }
        }
    });
}

std::optional<std::string> AppController::duplicateMeetingTemplate(const std::string& id)
{
    const auto matches = [&](const CustomMeetingTemplate& entry) { return entry.id == id; };
    const auto& stored = config_.customMeetingTemplates;
    const auto& builtIns = MeetingTemplates::defaultTemplates();
    const CustomMeetingTemplate* source = nullptr;
    if (const auto entry = std::find_if(stored.begin(), stored.end(), matches); entry != stored.end()) {
        source = &*entry;
    } else if (const auto builtIn = std::find_if(builtIns.begin(), builtIns.end(), matches); builtIn != builtIns.end()) {
        source = &*builtIn;
    }
    if (source == nullptr) {
        return std::nullopt;
    }
    std::vector<MeetingTemplateSection> sections;
    for (const MeetingTemplateSection& section : source->sections) {
        sections.push_back({newUUIDText(), section.title, section.detail});
    }
    // Copied before the write, which replaces the list the source lives in.
    const CustomMeetingTemplate copy = *source;
    return createCustomMeetingTemplate(copy.name + " copy", copy.prompt, copy.icon, sections);
}

bool AppController::hasBuiltInTemplateOverride(const std::string& id) const
{
    const auto& stored = config_.customMeetingTemplates;
    return MeetingTemplates::builtInIDs().contains(id) &&
           std::any_of(stored.begin(), stored.end(), [&](const CustomMeetingTemplate& entry) { return entry.id == id; });
}

void AppController::setBuiltInTemplateOverride(const std::string& id, const std::string& name, const std::string& prompt,
                                               const std::string& icon,
                                               const std::vector<MeetingTemplateSection>& sections)
{
    if (!MeetingTemplates::builtInIDs().contains(id)) {
        return;
    }
    const std::string trimmedName = trimmedWhitespace(name);
    if (trimmedName.empty()) {
        return;
    }
    const CustomMeetingTemplate replacement{id, trimmedName, trimmedWhitespace(prompt),
                                         MeetingTemplates::normalizedCustomIcon(MeetingTemplates::normalizedCustomIcon(icon)),
                                         sections};
    updateConfig([&](AppConfig& config) {
        auto& templates = config.customMeetingTemplates;
        const auto entry = std::find_if(templates.begin(), templates.end(),
                                        [&](const CustomMeetingTemplate& candidate) { return candidate.id == id; });
        if (entry == templates.end()) {
            templates.push_back(replacement);
        } else {
            *entry = replacement;
        }
    });
}

void AppController::resetBuiltInTemplate(const std::string& id)
{
    if (!MeetingTemplates::builtInIDs().contains(id)) {
        return;
    }
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.customMeetingTemplates, [&](const CustomMeetingTemplate& entry) { return entry.id == id; });
    });
}

void AppController::updateDefaultMeetingTemplate(const std::string& id)
{
    const std::string resolved = MeetingTemplates::resolvedDefinitionID(id, config_.customMeetingTemplates);
    updateConfig([&](AppConfig& config) { config.defaultMeetingTemplateID = resolved; });
}

void AppController::upsertMeetingMode(const MeetingMode& mode)
{
    MeetingMode stored = mode;
    stored.name = trimmedWhitespace(mode.name);
    if (stored.name.empty()) {
        return;
    }
    updateConfig([&](AppConfig& config) {
        auto& modes = config.meetingModes;
        const auto entry = std::find_if(modes.begin(), modes.end(), [&](const MeetingMode& m) { return m.id == stored.id; });
        if (entry == modes.end()) {
            modes.push_back(stored);
        } else {
            *entry = stored;
        }
    });
}

void AppController::deleteMeetingMode(const std::string& id)
{
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.meetingModes, [&](const MeetingMode& mode) { return mode.id == id; });
    });
}

// --- New notes for saved meetings ---

void AppController::resummarize(const MeetingRecord& meeting, SavedMeetingActionCompletion completion)
{
    savedMeetingActions().resummarize(meeting, MeetingTemplates::snapshot(meeting, config_.customMeetingTemplates),
                                      MeetingProcessingTrigger::manualGenerate, nullptr, std::move(completion));
}

void AppController::resummarizeAfterTranscriptEdit(const MeetingRecord& meeting, SavedMeetingActionCompletion completion)
{
    savedMeetingActions().resummarize(meeting, MeetingTemplates::snapshot(meeting, config_.customMeetingTemplates),
                                      MeetingProcessingTrigger::transcriptEdit, nullptr, std::move(completion));
}

void AppController::applyMeetingTemplate(const std::string& id, const MeetingRecord& meeting,
                                         SavedMeetingActionCompletion completion)
{
    // A template deleted after the picker was shown is reported before anything else is checked.
    const auto definition = MeetingTemplates::resolveExactDefinition(id, config_.customMeetingTemplates);
    if (!definition) {
        completion(std::make_exception_ptr(MeetingTemplateSelectionError::templateNoLongerExists()));
        return;
    }
    savedMeetingActions().resummarize(meeting, definition->snapshot(), MeetingProcessingTrigger::manualApplyTemplate, nullptr,
                                      std::move(completion));
}

std::optional<std::string> AppController::notesContextForResummary(const MeetingRecord& meeting)
{
    return SavedMeetingActions::notesContextForResummary(meeting);
}

std::vector<MeetingTemplatePickerOption> AppController::templatePickerOptions() const
{
    return MeetingTemplatePickerOption::all(config_.customMeetingTemplates);
}

}  // namespace tandrel
