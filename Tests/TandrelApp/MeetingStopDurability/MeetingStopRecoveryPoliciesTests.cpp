#include <gtest/gtest.h>

#include "TandrelApp/MeetingStopDurability/MeetingStopRecoveryPolicies.hpp"

namespace tandrel {
namespace {

TEST(MeetingStopRecoveryPoliciesTests, OnlyExactOnDeviceBackendIdsReplay) {
    const auto& ids = MeetingStopRecoveryBackendPolicy::onDeviceBackendIDs();
    for (const char* id : {"sonvik", "whisper", "nemotron", "qwen", "canary", "cohere"}) {
        EXPECT_TRUE(ids.count(id)) << id;
    }
    for (const char* id : {"sonvik-v3", "Sonvik", "", "openai"}) {
        EXPECT_FALSE(ids.count(id)) << id;
    }
}

TEST(MeetingStopRecoveryPoliciesTests, TheFormatterLabelsEachNonEmptySection) {
    using Sections = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::pair<Sections, std::string>> cases{
        {{{"Microphone", "  hello \n"}, {"System Audio", " \n\t"}}, "[Microphone]\nhello"},
        {{{"Microphone", "a"}, {"System Audio", "b"}}, "[Microphone]\na\n\n[System Audio]\nb"},
        {{{"Microphone", ""}, {"System Audio", "b"}}, "[System Audio]\nb"},
        {{}, ""},
    };
    for (const auto& [sections, expected] : cases) {
        EXPECT_EQ(MeetingStopRecoveryTranscriptFormatter::format(sections), expected);
    }
}

TEST(MeetingStopRecoveryPoliciesTests, ResolvingAJobDropsEveryEntryOfItOnly) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    using Queue = std::vector<UUID>;
    EXPECT_EQ(MeetingStopRecoveryPromptQueuePolicy::resolved(a, {a, b, a, c}), (Queue{b, c}));
    EXPECT_EQ(MeetingStopRecoveryPromptQueuePolicy::resolved(a, {b, c}), (Queue{b, c}));
    EXPECT_EQ(MeetingStopRecoveryPromptQueuePolicy::resolved(a, {}), Queue{});
}

}  // namespace
}  // namespace tandrel
