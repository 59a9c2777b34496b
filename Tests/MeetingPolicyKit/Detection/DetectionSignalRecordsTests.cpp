#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"
#include "MeetingPolicyKit/Detection/BrowserMeetingContext.hpp"
#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "MeetingPolicyKit/Detection/RunningAppInfo.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using nlohmann::json;
using Kind = DetectionRecordDecodingError::Kind;
using Platform = MeetingCandidate::Platform;
using Evidence = MeetingCandidate::Evidence;

template <typename Record>
Record decoded(const std::string& text) {
    return decodeDetectionJSONText<Record>(text);
}

template <typename Record>
Kind decodingFailure(const std::string& text) {
    try {
        decoded<Record>(text);
    } catch (const DetectionRecordDecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << text;
    return Kind::dataCorrupted;
}

const AudioProcessActivity zoomProcess{.pid = 42,
                                       .bundleID = "us.zoom.xos",
                                       .appName = "zoom.us",
                                       .isRunningInput = true,
                                       .isRunningOutput = false,
                                       .deviceIDs = {7, 9}};

TEST(AudioProcessActivity, DecodesWithOptionalDevices) {
    const std::string base = R"("pid":42,"bundleID":"us.zoom.xos","appName":"zoom.us","isRunningInput":true,"isRunningOutput":false)";
    auto withoutDevices = zoomProcess;
    withoutDevices.deviceIDs.clear();
    EXPECT_EQ(decoded<AudioProcessActivity>("{" + base + "}"), withoutDevices);
    EXPECT_EQ(decoded<AudioProcessActivity>("{" + base + R"(,"deviceIDs":null,"extra":1})"), withoutDevices);
    EXPECT_EQ(decoded<AudioProcessActivity>("{" + base + R"(,"deviceIDs":[7,9]})"), zoomProcess);
}

TEST(AudioProcessActivity, RejectsMissingKeysAndOutOfRangeNumbers) {
    EXPECT_EQ(decodingFailure<AudioProcessActivity>(
                  R"({"pid":42,"bundleID":"b","isRunningInput":true,"isRunningOutput":false})"),
              Kind::keyNotFound);
    EXPECT_EQ(decodingFailure<AudioProcessActivity>(
                  R"({"pid":2147483648,"bundleID":"b","appName":"a","isRunningInput":true,"isRunningOutput":false})"),
              Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<AudioProcessActivity>(
                  R"({"pid":1,"bundleID":"b","appName":"a","isRunningInput":true,"isRunningOutput":false,"deviceIDs":[-1]})"),
              Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<AudioProcessActivity>(
                  R"({"pid":1,"bundleID":"b","appName":"a","isRunningInput":"yes","isRunningOutput":false})"),
              Kind::typeMismatch);
}

TEST(AudioProcessActivity, DeviceOrderMatters) {
    auto reordered = zoomProcess;
    reordered.deviceIDs = {9, 7};
    EXPECT_FALSE(reordered == zoomProcess);
}

TEST(CalendarEventContext, UnrecordedTitleFlagCountsAsExplicit) {
    const auto read = decoded<CalendarEventContext>(R"({"id":"E","title":"Standup"})");
    EXPECT_TRUE(read.hasExplicitTitle());
    EXPECT_EQ(read.titleWasProvided(), std::nullopt);
    EXPECT_EQ(read, CalendarEventContext("E", "Standup", std::nullopt, true));
    EXPECT_FALSE(read == CalendarEventContext("E", "Standup", std::nullopt, false));
    EXPECT_EQ(json(read), json::parse(R"({"id":"E","title":"Standup"})"));  // still no flag written
}

TEST(CalendarEventContext, WritesItsStartDateAsSecondsSince2001) {
    const CalendarEventContext built("E", "Standup", at(0.5), false);
    EXPECT_EQ(json(built), json::parse(R"({"id":"E","title":"Standup","startDate":700000000.5,"titleWasProvided":false})"));
    EXPECT_EQ(json(CalendarEventContext("E", "T", std::nullopt, true)),
              json::parse(R"({"id":"E","title":"T","titleWasProvided":true})"));
    EXPECT_EQ(decodeDetectionJSON<CalendarEventContext>(json(built)), built);
    EXPECT_EQ(decodingFailure<CalendarEventContext>(R"({"id":"E","title":"T","startDate":1e300})"), Kind::dataCorrupted);
}

TEST(CalendarEventContext, TitlesCompareByCanonicalEquivalence) {
    EXPECT_EQ(CalendarEventContext("E", "Caf\xc3\xa9", std::nullopt, true),
              CalendarEventContext("E", "Cafe\xcc\x81", std::nullopt, true));
    EXPECT_FALSE(CalendarEventContext("E", "Cafe", std::nullopt, true) ==
                 CalendarEventContext("E", "Caf\xc3\xa9", std::nullopt, true));
}

TEST(SignalRecords, RoundTripThroughJSON) {
    const RunningAppInfo app{.bundleID = "com.apple.Safari", .isActive = true};
    EXPECT_EQ(decodeDetectionJSON<RunningAppInfo>(json(app)), app);
    EXPECT_EQ(decodeDetectionJSON<AudioProcessActivity>(json(zoomProcess)), zoomProcess);
}

const BrowserMeetingContext chromeTabContext{.bundleID = "com.google.Chrome",
                                      .appName = "Chrome",
                                      .pid = std::nullopt,
                                      .url = "https://zoom.us/j/1",
                                      .normalizedID = "zoom:zoom.us/j/1",
                                      .platform = Platform::zoom,
                                      .isFocused = true};

TEST(BrowserMeetingContext, OmitsAnAbsentPidAndChecksThePlatform) {
    const auto encoded = json(chromeTabContext);
    EXPECT_FALSE(encoded.contains("pid"));
    EXPECT_EQ(encoded["platform"], "zoom");
    EXPECT_EQ(decodeDetectionJSON<BrowserMeetingContext>(encoded), chromeTabContext);
    auto capitalised = encoded;
    capitalised["platform"] = "Zoom";
    EXPECT_THROW(decodeDetectionJSON<BrowserMeetingContext>(capitalised), DetectionRecordDecodingError);
}

MeetingCandidate candidate(std::optional<std::string> title, Platform platform, std::string appName) {
    return MeetingCandidate("id", platform, std::move(appName), std::nullopt, {Evidence::micActive}, at(0),
                            std::move(title), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(MeetingCandidate, Subtitle) {
    EXPECT_EQ(candidate("Weekly sync", Platform::zoom, "Zoom").subtitle(), "Weekly sync");
    EXPECT_EQ(candidate(std::nullopt, Platform::zoom, "zoom.us").subtitle(), "Zoom");
    EXPECT_EQ(candidate(std::nullopt, Platform::whatsApp, "WhatsApp").subtitle(), "WhatsApp");
    EXPECT_EQ(candidate(std::nullopt, Platform::unknown, "Chrome").subtitle(), "Chrome");
}

TEST(MeetingCandidate, EqualityIgnoresOnlyTheStartTime) {
    const auto base = candidate(std::nullopt, Platform::zoom, "Zoom");
    EXPECT_EQ(base.suppressionID, "id");
    auto later = base;
    later.startedAt = at(60);
    EXPECT_EQ(later, base);
    auto suppressed = base;
    suppressed.suppressionID = "other";
    EXPECT_FALSE(suppressed == base);
    auto moreEvidence = base;
    moreEvidence.evidence.insert(Evidence::cameraActive);
    EXPECT_FALSE(moreEvidence == base);
}

TEST(MeetingCandidate, RawValuesAreNotDisplayNames) {
    EXPECT_EQ(fromRawValue<Platform>("whatsApp"), Platform::whatsApp);
    EXPECT_EQ(fromRawValue<Platform>("facetime"), Platform::facetime);
    EXPECT_EQ(fromRawValue<Platform>("WhatsApp"), std::nullopt);
    EXPECT_EQ(fromRawValue<Platform>("FaceTime"), std::nullopt);
    EXPECT_EQ(displayName(Platform::unknown), "Meeting");
    EXPECT_EQ(fromRawValue<Evidence>("browserURL"), Evidence::browserURL);
    EXPECT_EQ(fromRawValue<Evidence>("browserUrl"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
