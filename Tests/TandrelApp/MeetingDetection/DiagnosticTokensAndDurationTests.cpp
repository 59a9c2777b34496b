#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TandrelApp/MeetingDetection/MeetingDiagnosticTokens.hpp"
#include "TandrelApp/MeetingDetection/MeetingDurationFormat.hpp"

namespace tandrel {
namespace {

TEST(MeetingDiagnosticTokensTest, EveryTriggerHasItsOwnToken)
{
    const std::vector<std::pair<MeetingDetectionTrigger, std::string>> cases{
        {MeetingDetectionTrigger::startup, "startup"},
        {MeetingDetectionTrigger::fallbackTimer, "fallback_timer"},
        {MeetingDetectionTrigger::micChanged, "mic_changed"},
        {MeetingDetectionTrigger::cameraChanged, "camera_changed"},
        {MeetingDetectionTrigger::sensorAttributionChanged, "sensor_attribution_changed"},
        {MeetingDetectionTrigger::workspaceActivated, "workspace_activated"},
        {MeetingDetectionTrigger::calendarChanged, "calendar_changed"},
        {MeetingDetectionTrigger::promptStateChanged, "prompt_state_changed"},
        {MeetingDetectionTrigger::manualRefresh, "manual_refresh"},
        {MeetingDetectionTrigger::autoStopConfirmation, "auto_stop_confirmation"},
    };
    for (const auto& [trigger, token] : cases) {
        EXPECT_EQ(MeetingDiagnosticTokens::trigger(trigger).view(), token);
    }
}

TEST(MeetingDiagnosticTokensTest, KnownStopReasonsPassAndAnyOtherTextIsOther)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"toggle", "toggle"},
        {"auto_stop_absence", "auto_stop_absence"},
        {"calendar_end_notification", "calendar_end_notification"},
        {"unspecified", "unspecified"},
        {"Toggle", "other"},  // letter case counts
        {"", "other"},
        {"toggle ", "other"},
    };
    for (const auto& [reason, token] : cases) {
        EXPECT_EQ(MeetingDiagnosticTokens::stopReason(reason).view(), token) << reason;
    }
}

TEST(MeetingDurationFormatTest, ShortDurationsRoundAndDropWhatTheirUnitHides)
{
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"},      {-3, "0s"},         {45, "45s"},       {59.4, "59s"},     {59.5, "1m"},
        {180, "3m"},    {187, "3m 7s"},     {3599, "59m 59s"}, {3600, "1h 0m"},   {3900, "1h 5m"},
        {7325, "2h 2m"}, {-0.4, "0s"},      {-0.5, "0s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(MeetingDurationFormat::shortText(seconds), text) << seconds;
    }
}

}  // namespace
}  // namespace tandrel
