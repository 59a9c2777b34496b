#include "MeetingStopRecoveryTestSupport.hpp"

namespace tandrel::testing {

MeetingStopRecoveryTest::MeetingStopRecoveryTest()
    : clock_(Clock::WallTime(std::chrono::seconds(1'800'000'000))), library_(support() / "recorder.db") {
    library_.prepareForUse();
    transcriber_ = std::make_shared<FakeRecoveryTranscriber>(clock_);
    hooks_ = StopRecoverySchedulingHooks::standard(clock_);
    hooks_.didFinishPass = [this] { ++passesFinished_; };
    hooks_.didFireLeaseRetry = [this] { ++wakeUps_; };
    driver_ = std::make_shared<MeetingStopRecoveryDriver>(MeetingStopRecoveryDriver::Dependencies{
        main_, library_, environment_, [this] { return store(); }, transcriber_, hooks_});
    driver_->setPromptPresenter(presenter_);
}

MeetingStopRecoveryTest::~MeetingStopRecoveryTest() {
    // Ends every task while the library and the executor still exist.
    bool drained = false;
    const auto drain = [](std::shared_ptr<MeetingStopRecoveryDriver> driver, bool* done) -> Task<void> {
        co_await driver->drainMeetingStopRecoveryForApplicationTermination();
        *done = true;
    };
    drain(driver_, &drained).start(main_);
    main_.runUntil([&] { return drained; });
}

MeetingStopTranscriptionContext MeetingStopRecoveryTest::replayable() {
    const BackendOption& option = BackendOption::recommendedOption();
    return {option.backend, option.model, "en"};
}

MeetingStopRecoveryTest::MadeStop MeetingStopRecoveryTest::stopMeeting(MeetingRecordingSavePolicy policy,
                                                                      std::optional<MeetingStopTranscriptionContext> context,
                                                                      const std::string& title) {
    MadeStop made;
    made.meetingID = library_.createLiveMeeting(title, std::nullopt, kMeetingStart, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt);
    const std::string prefix = std::to_string(made.meetingID) + "-";
    const auto mic = writeSource(prefix + "mic.wav", wav(10));
    const auto system = writeSource(prefix + "system.wav", wav(8, 's'));
    made.arming = store().arm(UUID::random(), UUID::random(), made.meetingID, policy,
                              snapshot({{MeetingStopMediaRole::rawMic, mic}, {MeetingStopMediaRole::systemAudio, system}}),
                              context);
    StopCheckpoint::HaltArtifacts halt;
    halt.meetingStart = kMeetingStart;
    halt.endTime = kMeetingStart + std::chrono::duration<double>(60);
    halt.rawStreamingMicURL = mic;
    halt.systemAudioURL = system;
    store().preparePlan(made.arming, halt);
    return made;
}

MeetingStopRecoveryTest::MadeStop MeetingStopRecoveryTest::readyStop(MeetingRecordingSavePolicy policy,
                                                                    std::optional<MeetingStopTranscriptionContext> context) {
    MadeStop made = stopMeeting(policy, std::move(context));
    store().resumePromotingJobsInDatabase(library_, [](const std::exception_ptr&) { return true; });
    return made;
}

void MeetingStopRecoveryTest::settle() {
    // Done when only a scheduled wake-up is left.
    main_.runUntil([&] {
        return !driver_->isPassRunning() && driver_->ownedTaskCount() <= (driver_->leaseRetryAt() ? 1u : 0u);
    });
    main_.runUntilIdle();
}

void MeetingStopRecoveryTest::advance(double seconds) {
    clock_.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    main_.runUntilIdle();
}

}  // namespace tandrel::testing
