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
