#include <gtest/gtest.h>

#include "TandrelApp/Templates/MeetingTemplates.hpp"

namespace tandrel {
namespace {

TEST(MeetingTemplateResolutionTests, AnIdResolvesToTheStoredOverrideTheBuiltInTheCustomOrNothing) {
    const std::vector<CustomMeetingTemplate> stored{{"stand-up", "Our stand-up", "Only blockers.", "sparkles", {}},
                                                    {" retro ", "Retro", "What went well.", "sparkles", {}}};
    struct Case {
        const char* id;
        std::optional<std::string> name;
        MeetingTemplateKind kind;
        std::string prompt;
    };
    for (const Case& c : {Case{"stand-up", "Our stand-up", MeetingTemplateKind::builtin, "Only blockers."},
                          Case{" retro\n", "Retro", MeetingTemplateKind::custom, "What went well."},
                          Case{"auto", "Automatic", MeetingTemplateKind::automatic, ""},
                          Case{"", "Automatic", MeetingTemplateKind::automatic, ""},
                          Case{"removed-template", std::nullopt, MeetingTemplateKind::automatic, ""}}) {
        SCOPED_TRACE(c.id);
        const auto definition = MeetingTemplates::resolveExactDefinition(c.id, stored);
        ASSERT_EQ(definition.has_value(), c.name.has_value());
        if (definition) {
            EXPECT_EQ(definition->title, *c.name);
            EXPECT_EQ(definition->kind, c.kind);
            EXPECT_EQ(definition->promptBody, c.prompt);
        }
    }
    const auto hiring = MeetingTemplates::resolveExactDefinition("hiring", stored);
    ASSERT_TRUE(hiring);
    EXPECT_EQ(hiring->kind, MeetingTemplateKind::builtin);
    EXPECT_FALSE(hiring->promptBody.empty());
    EXPECT_EQ(MeetingTemplates::resolveDefinition("removed-template", stored).snapshot(),
              (MeetingTemplateSnapshot{"auto", "Automatic", MeetingTemplateKind::automatic, ""}));
}

}  // namespace
}  // namespace tandrel
