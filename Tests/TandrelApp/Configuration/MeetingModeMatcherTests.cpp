#include <gtest/gtest.h>

#include "TandrelApp/Configuration/MeetingModeMatcher.hpp"

namespace tandrel {
namespace {

MeetingMode mode(std::string name, std::int64_t priority, std::vector<std::string> titles, std::vector<std::string> urls = {},
                 std::vector<std::string> apps = {}) {
    MeetingMode result;
    result.name = std::move(name);
    result.priority = priority;
    result.titleKeywords = std::move(titles);
    result.urlKeywords = std::move(urls);
    result.appBundleIDs = std::move(apps);
    return result;
}

TEST(MeetingModeMatcherTests, EachRuleKindMatchesOnItsOwnAfterTrimmingAndLowerCasing) {
    struct Case {
        const char* name;
        MeetingMode mode;
        MeetingModeMatcher::Context context;
        bool matches;
    };
    for (const Case& c : {
             Case{"title keyword", mode("a", 0, {" standup "}), {"Daily STANDUP sync", std::nullopt, std::nullopt}, true},
             Case{"non-ASCII title", mode("a", 0, {"ÉQUIPE"}), {"Réunion d'équipe", std::nullopt, std::nullopt}, true},
             Case{"empty title", mode("a", 0, {"standup"}, {"zoom.us/j"}), {"", "https://zoom.us/j/1", std::nullopt}, true},
             Case{"no URL", mode("a", 0, {}, {"zoom.us/j"}), {"Sync", std::nullopt, std::nullopt}, false},
             Case{"URL anywhere", mode("a", 0, {}, {"meet.google.com/abc"}), {"Sync", "HTTPS://MEET.GOOGLE.COM/abc-defg", std::nullopt},
                  true},
             Case{"bundle id equal", mode("a", 0, {}, {}, {" Com.Example.Meet "}), {"Sync", std::nullopt, "com.example.meet"}, true},
             Case{"bundle id prefix", mode("a", 0, {}, {}, {"com.example"}), {"Sync", std::nullopt, "com.example.meet"}, false},
             Case{"only blank rules", mode("a", 0, {" ", "\n"}), {" ", std::nullopt, std::nullopt}, false},
             Case{"no rules", mode("a", 0, {}), {"Sync", "https://zoom.us/j/1", "us.zoom.xos"}, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingModeMatcher::matches(c.mode, c.context), c.matches);
    }
}

TEST(MeetingModeMatcherTests, TheHighestPriorityThenTheMostRulesThenTheFirstWins) {
    const MeetingModeMatcher::Context context{"Weekly standup", "https://zoom.us/j/1", "us.zoom.xos"};
    MeetingMode disabled = mode("disabled", 100, {"standup"});
    disabled.isEnabled = false;
    struct Case {
        const char* name;
        std::vector<MeetingMode> modes;
        std::optional<std::string> winner;
    };
    for (const Case& c : {
             Case{"none", {}, std::nullopt},
             Case{"only disabled", {disabled}, std::nullopt},
             Case{"priority", {mode("ten", 10, {"standup"}), mode("five", 5, {"weekly"}), disabled}, "ten"},
             Case{"priority later in the list", {mode("five", 5, {"weekly"}), mode("ten", 10, {"standup"})}, "ten"},
             Case{"negative priority", {mode("minus", -1, {"standup", "weekly"}), mode("zero", 0, {"standup"})}, "zero"},
             Case{"specificity", {mode("one", 0, {"standup"}), mode("two", 0, {}, {"zoom.us", "/j/"})}, "two"},
             Case{"duplicates count", {mode("one", 0, {"standup"}), mode("twice", 0, {"weekly", "weekly"})}, "twice"},
             Case{"equal: the first", {mode("first", 0, {"standup"}), mode("second", 0, {"weekly"})}, "first"},
         }) {
        SCOPED_TRACE(c.name);
        const auto chosen = MeetingModeMatcher::match(c.modes, context);
        EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, c.winner);
    }
}

}  // namespace
}  // namespace tandrel
