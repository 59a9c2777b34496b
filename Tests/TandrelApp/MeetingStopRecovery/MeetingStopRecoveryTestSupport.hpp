#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "TandrelApp/MeetingStopDurability/StopDurabilityFixture.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

class FakeRecoveryEnvironment final : public MeetingStopRecoveryEnvironment {
public:
    bool isDatabaseAvailable() const override { return available; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override {
        available = false;
        reasons.push_back(reason);
    }
    void syncAppState() override { ++syncs; }

    bool available = true;
    std::vector<DatabaseUnavailableReasonCode> reasons;
    int syncs = 0;
};

// Answers each file with the text given for its name; may first wait on the clock.
class FakeRecoveryTranscriber final : public MeetingStopRecoveryTranscribing {
public:
    explicit FakeRecoveryTranscriber(Clock& clock) : clock_(clock) {}
    bool acceptsLanguage(const std::string& language) const override { return language != "xx"; }
    Task<std::string> transcribe(std::filesystem::path file, BackendOption, std::string) override {
        return answer(this, file.filename().string());
    }

    std::map<std::string, std::string> texts;
    double waitSeconds = 0;
    std::vector<std::string> calls;

private:
    static Task<std::string> answer(FakeRecoveryTranscriber* self, std::string name) {
        self->calls.push_back(name);
        if (self->waitSeconds > 0) {
            co_await sleep(self->clock_, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(self->waitSeconds)));
        }
        co_return self->texts[name];
    }
    Clock& clock_;
};

class FakePromptPresenter final : public MeetingStopRecoveryPromptPresenting {
public:
    bool present(const MeetingStopRecoveryPrompt& prompt, std::function<void(int)> completion) override {
        if (!showable) {
            return false;
        }
        shown.push_back(prompt);
        completions.push_back(std::move(completion));
        return true;
    }
    void dismiss(const MeetingStopRecoveryPrompt& prompt) override { dismissed.push_back(prompt); }
    // The user (or the platform) answers the latest prompt.
    void answer(int response) { completions.back()(response); }

    bool showable = true;
    std::vector<MeetingStopRecoveryPrompt> shown;
    std::vector<std::function<void(int)>> completions;
    std::vector<MeetingStopRecoveryPrompt> dismissed;
};

// A real library, real stop files under a private support folder, a manual clock and a manual
// main executor; the file work runs on the background pool.
class MeetingStopRecoveryTest : public StopDurabilityFixture {
protected:
    MeetingStopRecoveryTest();
    ~MeetingStopRecoveryTest() override;

    struct MadeStop {
        std::int64_t meetingID = 0;
        MeetingStopMediaArming arming;
    };
    // A meeting stopped up to its promoting manifest (a crash before the library recorded it),
    // with a microphone and a system recording.
    MadeStop stopMeeting(MeetingRecordingSavePolicy policy, std::optional<MeetingStopTranscriptionContext> context,
                         const std::string& title = "Weekly sync");
    // The same stop recorded and promoted: a ready job.
    MadeStop readyStop(MeetingRecordingSavePolicy policy, std::optional<MeetingStopTranscriptionContext> context);
    static MeetingStopTranscriptionContext replayable();

    // Runs main-thread work until no pass runs and nothing is queued.
    void settle();
    void advance(double seconds);
    std::optional<MeetingStopJob> job(const MadeStop& stop) { return library_.meetingStopJob(stop.arming.jobID); }

    ManualClock clock_;
    ManualExecutor main_;
    DictationStore library_;
    std::shared_ptr<FakeRecoveryEnvironment> environment_ = std::make_shared<FakeRecoveryEnvironment>();
    std::shared_ptr<FakeRecoveryTranscriber> transcriber_;
    std::shared_ptr<FakePromptPresenter> presenter_ = std::make_shared<FakePromptPresenter>();
    StopRecoverySchedulingHooks hooks_;
    int passesFinished_ = 0;
    int wakeUps_ = 0;
    std::shared_ptr<MeetingStopRecoveryDriver> driver_;
};

}  // namespace tandrel::testing
