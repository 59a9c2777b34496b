#include <gtest/gtest.h>

#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelApp/Templates/TemplateIconCatalog.hpp"

namespace tandrel {
namespace {

using nlohmann::json;

TEST(TemplateIconNormalization, KeepsKnownSymbolsAndEmojiAndReplacesTheRest) {
    struct Case {
        std::optional<std::string> name;
        const char* normalized;
    };
    for (const Case& c : {Case{std::nullopt, "square.and.pencil"}, Case{"", "square.and.pencil"}, Case{"  ", "square.and.pencil"},
                          Case{" rocket.fill ", "paperplane.fill"}, Case{" 🚀 ", "🚀"}, Case{"calendar", "calendar"},
                          Case{"tortoise.fill", "tortoise.fill"}, Case{"dollarsign.circle", "dollarsign.circle"},
                          Case{"no.such.symbol", "square.and.pencil"}}) {
        const std::string normalized = MeetingTemplates::normalizedCustomIcon(c.name);
        EXPECT_EQ(normalized, c.normalized) << c.name.value_or("<absent>");
        EXPECT_EQ(MeetingTemplates::normalizedCustomIcon(normalized), normalized);
    }
    EXPECT_EQ(TemplateIconCatalog::allIconSymbols().size(), 320u);
    EXPECT_TRUE(MeetingTemplates::isEmojiIcon("é"));
    EXPECT_FALSE(MeetingTemplates::isEmojiIcon("star.fill"));
}

TEST(CustomMeetingTemplateCoding, ReadsRequiredKeysAndFillsTheOptionalOnes) {
    const auto stored = CustomMeetingTemplate::fromJSON(json::parse(
        R"({"name": "1:1", "prompt": "Be brief.", "icon": " rocket.fill ", "sections": [{"title": "Goals", "detail": null}], "extra": 1})"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id.size(), 36u);
    EXPECT_EQ(stored->icon, "paperplane.fill");
    ASSERT_EQ(stored->sections.size(), 1u);
    EXPECT_EQ(stored->sections[0].title, "Goals");
    EXPECT_EQ(stored->sections[0].detail, "");
    EXPECT_EQ(stored->sections[0].id.size(), 36u);
    EXPECT_EQ(CustomMeetingTemplate::fromJSON(stored->toJSON()), stored);
}

TEST(CustomMeetingTemplateCoding, BadSectionsCostTheSectionsButBadTextKeysFailTheTemplate) {
    for (const char* sections : {R"("x")", R"([{"title": 1}])", R"([{"title": "a"}, {"detail": "b"}])", "null"}) {
        const auto stored = CustomMeetingTemplate::fromJSON(
            json::parse(std::string(R"({"id": "t", "name": "n", "prompt": "p", "sections": )") + sections + "}"));
        ASSERT_TRUE(stored) << sections;
        EXPECT_TRUE(stored->sections.empty()) << sections;
        EXPECT_EQ(stored->icon, "square.and.pencil");
    }
    for (const char* malformed : {R"({"prompt": "p"})", R"({"name": "n"})", R"({"id": 5, "name": "n", "prompt": "p"})",
                                  R"({"name": "n", "prompt": "p", "icon": 1})", R"(["n"])"}) {
        EXPECT_FALSE(CustomMeetingTemplate::fromJSON(json::parse(malformed))) << malformed;
    }
}

TEST(CustomMeetingTemplateCoding, WritesEveryKeyWithTheIconNormalised) {
    const CustomMeetingTemplate stored{"id-1", "Name", "Prompt", "bogus", {{"s-1", "Title", ""}}};
    EXPECT_EQ(stored.toJSON(), json::parse(R"({"id": "id-1", "name": "Name", "prompt": "Prompt", "icon": "square.and.pencil",
                                              "sections": [{"id": "s-1", "title": "Title", "detail": ""}]})"));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

TEST(BuiltInMeetingTemplates, TheCatalogueHoldsTheFiveTemplatesInOrderWithAcceptedIcons) {
    const auto& templates = MeetingTemplates::defaultTemplates();
    ASSERT_EQ(templates.size(), 5U);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"one-to-one", 5}, {"customer-discovery", 5}, {"hiring", 5}, {"stand-up", 4}, {"weekly-team-meeting", 5}};
    for (std::size_t i = 0; i < templates.size(); ++i) {
        EXPECT_EQ(templates[i].id, expected[i].first);
        EXPECT_EQ(templates[i].sections.size(), expected[i].second) << templates[i].id;
        EXPECT_EQ(MeetingTemplates::normalizedCustomIcon(templates[i].icon), templates[i].icon);
        EXPECT_TRUE(MeetingTemplates::builtInIDs().contains(templates[i].id));
    }
    EXPECT_EQ(templates[0].icon, "person.fill");
    EXPECT_EQ(templates[0].prompt,
              "Notes for a 1:1 with a team member. Keep them concise and actionable — priorities, progress, support "
              "needs, and feedback.");
    EXPECT_EQ(MeetingTemplates::builtInIDs().size(), 5U);
}

TEST(BuiltInMeetingTemplates, AnIdResolvesToItsTemplateOrToTheAutomaticOne) {
    const std::vector<CustomMeetingTemplate> stored{{"7C1D", "Mine", "x", "target", {}}};
    struct Case {
        const char* id;
        const char* resolved;
    };
    for (const Case& c : {Case{"hiring", "hiring"}, Case{"  hiring\n", "hiring"}, Case{"7C1D", "7C1D"},
                          Case{"7c1d", "auto"}, Case{"", "auto"}, Case{"auto", "auto"}, Case{"gone", "auto"}}) {
        EXPECT_EQ(MeetingTemplates::resolvedDefinitionID(c.id, stored), c.resolved) << c.id;
    }
}

}  // namespace
}  // namespace tandrel
