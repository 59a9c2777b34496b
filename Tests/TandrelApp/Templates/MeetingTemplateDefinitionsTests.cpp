// Template definitions: what the pickers offer, what an id resolves to, and which template a
// saved meeting's new notes are made with.
#include <gtest/gtest.h>

#include "TandrelApp/Templates/MeetingTemplates.hpp"

namespace tandrel {
namespace {

CustomMeetingTemplate stored(std::string id, std::string name, std::string icon, std::string prompt)
{
    return {std::move(id), std::move(name), std::move(prompt), std::move(icon), {}};
}

TEST(MeetingTemplatePickerOptions, AutoThenTheCatalogueWithOverridesThenTheUsersOwn)
{
    const auto plain = MeetingTemplatePickerOption::all({});
    ASSERT_EQ(plain.size(), 6U);
    EXPECT_EQ(plain[0], (MeetingTemplatePickerOption{"auto", "Auto", "sparkles"}));
    EXPECT_EQ(plain[1], (MeetingTemplatePickerOption{"one-to-one", "1 to 1", "person.fill"}));
    EXPECT_EQ(plain[5].id, "weekly-team-meeting");

    const auto customised = MeetingTemplatePickerOption::all(
        {stored("retro", "Retro", "no.such.symbol", "What went well?"), stored("hiring", "Interview", "star.fill", "Ask.")});
    ASSERT_EQ(customised.size(), 7U) << "an override is listed once, in the catalogue's place";
    EXPECT_EQ(customised[3], (MeetingTemplatePickerOption{"hiring", "Interview", "star.fill"}));
    EXPECT_EQ(customised[6], (MeetingTemplatePickerOption{"retro", "Retro", "square.and.pencil"}));
}

TEST(MeetingTemplateDefinitions, AnExactIdResolvesAndAnUnknownOneDoesNot)
{
    const std::vector<CustomMeetingTemplate> custom{stored("retro", "Retro", "calendar", "What went well?"),
                                                    stored("stand-up", "Daily", "figure.stand", "Be brief.")};
    const struct {
        const char* id;
        std::optional<MeetingTemplateSnapshot> snapshot;
    } cases[] = {
        {"auto", MeetingTemplateSnapshot{"auto", "Automatic", MeetingTemplateKind::automatic, ""}},
        {" retro\n", MeetingTemplateSnapshot{"retro", "Retro", MeetingTemplateKind::custom, "What went well?"}},
        {"stand-up", MeetingTemplateSnapshot{"stand-up", "Daily", MeetingTemplateKind::builtin, "Be brief."}},
        {"hiring", MeetingTemplateSnapshot{"hiring", "Hiring", MeetingTemplateKind::builtin,
                                           MeetingTemplates::defaultTemplates()[2].prompt}},
        {"deleted-template", std::nullopt},
        {"", MeetingTemplateSnapshot{"auto", "Automatic", MeetingTemplateKind::automatic, ""}},
    };
    for (const auto& each : cases) {
        const auto definition = MeetingTemplates::resolveExactDefinition(each.id, custom);
        EXPECT_EQ(definition ? std::optional(definition->snapshot()) : std::nullopt, each.snapshot) << each.id;
    }
    EXPECT_EQ(MeetingTemplates::resolveDefinition("deleted-template", custom), MeetingTemplates::automaticDefinition());
}

TEST(MeetingTemplateDefinitions, ASavedMeetingKeepsItsFrozenTemplateUnlessPartOfItIsBlank)
{
    const std::vector<CustomMeetingTemplate> custom{stored("retro", "Retro now", "calendar", "Newer prompt.")};
    MeetingRecord meeting{};
    meeting.selectedTemplateID = "retro";
    meeting.selectedTemplateName = "Retro";
    meeting.selectedTemplatePrompt = "What went well?";
    EXPECT_EQ(MeetingTemplates::snapshot(meeting, custom),
              (MeetingTemplateSnapshot{"retro", "Retro", MeetingTemplateKind::automatic, "What went well?"}))
        << "the frozen template wins, a missing kind counting as automatic";

    meeting.selectedTemplatePrompt = "  ";
    EXPECT_EQ(MeetingTemplates::snapshot(meeting, custom),
              (MeetingTemplateSnapshot{"retro", "Retro now", MeetingTemplateKind::custom, "Newer prompt."}));
    meeting.selectedTemplateID.reset();
    EXPECT_EQ(MeetingTemplates::snapshot(meeting, custom).id, "auto");
}

}  // namespace
}  // namespace tandrel
