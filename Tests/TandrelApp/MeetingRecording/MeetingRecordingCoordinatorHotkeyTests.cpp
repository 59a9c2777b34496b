// The meeting hotkey: pressing it starts a meeting and pressing it again stops it; it stays off
// while it would take another hotkey's keys.
#include <gtest/gtest.h>

#include "TandrelApp/AppShell/Support/RecordingHotkeySource.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kLetterR = 15;
constexpr std::uint16_t kRightOption = 61;
constexpr std::uint64_t kCommandShift = HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier;

class MeetingHotkeyTests : public CoordinatorFixture {
protected:
    MeetingHotkeyTests() {
        hotkeySource_ = keys_;
        environment_.settings.enableMeetingRecordingHotkey = true;
        coordinator_ = makeCoordinator();
    }

    // Command-Shift-R held past the trigger threshold, then released.
    void press() {
        keys_->send({HotkeyEvent::Type::keyDown, kLetterR, kCommandShift, false});
        for (auto held = 0ms; held < 700ms; held += 10ms) {
            clock_.advance(10ms);
            drain();
        }
        keys_->send({HotkeyEvent::Type::keyUp, kLetterR, kCommandShift, false});
        drain();
    }

    std::shared_ptr<RecordingHotkeySource> keys_ = std::make_shared<RecordingHotkeySource>();
    std::shared_ptr<MeetingRecordingCoordinator> coordinator_;
};

TEST_F(MeetingHotkeyTests, ThePressStartsAMeetingAndTheNextStopsIt) {
    coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
    ASSERT_TRUE(keys_->isListening());
    EXPECT_EQ(keys_->grabbed, std::make_pair(kCommandShift, kLetterR));

    press();
    ASSERT_TRUE(coordinator_->isRecording());
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].title, "Meeting");
    EXPECT_EQ(environment_.shownDocuments.size(), 1u) << "the hotkey opens the new meeting";

    press();
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));

    environment_.settings.enableMeetingRecordingHotkey = false;
    coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
    EXPECT_FALSE(keys_->isListening());
}

TEST_F(MeetingHotkeyTests, APressThatStartsNothingLeavesTheNextPressToStartAgain) {
    coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
    environment_.backend.reset();
    StandardErrorCapture capture;
    press();
    const std::string log = capture.finish();
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_NE(log.find("toggle_cancelled_externally"), std::string::npos) << log;

    environment_.backend = BackendOption{"whisper", "tiny", "Whisper Tiny", "", "", false};
    press();
    EXPECT_TRUE(coordinator_->isRecording());
}

TEST_F(MeetingHotkeyTests, TheHotkeyStaysOffWhileItTakesAnotherHotkeysKeys) {
    const HotkeyConfig combination{HotkeyConfig::combinationKeyCodeMarker, "⌘⇧R", kCommandShift, kLetterR};
    // Caps lock and function bits are not part of a combination.
    const HotkeyConfig sameWithFunction{HotkeyConfig::combinationKeyCodeMarker, "fn⌘⇧R",
                                        kCommandShift | HotkeyConfig::functionModifier | 0x10000, kLetterR};
    const HotkeyConfig rightOption{kRightOption, "Right Option", std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        HotkeyConfig meeting;
        HotkeyConfig dictation;
        HotkeyConfig computerUse;
        bool computerUseEnabled;
        bool listens;
    };
    for (const Case& c : {Case{"no other hotkey takes it", combination, rightOption, rightOption, true, true},
                          Case{"the dictation hotkey", rightOption, rightOption, combination, false, false},
                          Case{"the dictation combination with other bits", combination, sameWithFunction, rightOption, false, false},
                          Case{"the enabled computer-use hotkey", combination, rightOption, combination, true, false},
                          Case{"a disabled computer-use hotkey", combination, rightOption, combination, false, true},
                          Case{"a single key never meets a combination", rightOption,
                               HotkeyConfig{kLetterR, "R", std::nullopt, std::nullopt}, combination, true, true}}) {
        SCOPED_TRACE(c.name);
        environment_.settings.meetingRecordingHotkey = c.meeting;
        environment_.settings.dictationHotkey = c.dictation;
        environment_.settings.computerUseHotkey = c.computerUse;
        environment_.settings.enableComputerUseHotkey = c.computerUseEnabled;
        coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
        EXPECT_EQ(keys_->isListening(), c.listens);
    }
}

}  // namespace
}  // namespace tandrel::testing
