#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/StopDurabilityFixture.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

// What the application side saw of one persistence run.
struct RecordingHost {
    bool available = true;
    AppConfig config;
    std::vector<DatabaseUnavailableReasonCode> transitions;
    std::map<std::int64_t, std::string> liveTitles;
    std::map<std::int64_t, std::string> cachedNotes;
    std::vector<std::int64_t> forgottenTitles;
    std::vector<std::pair<std::int64_t, Date>> hooks;
    std::vector<LocalAPILifecycleEvent> events;
    std::set<std::string> voiceNotePaths;
    int developmentSignals = 0;

    CompletedMeetingPersistenceHost host(DictationStore& library);
    // The events of one kind, in order.
    template <class Event>
    std::vector<Event> eventsOf() const {
        std::vector<Event> found;
        for (const LocalAPILifecycleEvent& event : events) {
            if (const Event* value = std::get_if<Event>(&event.value)) {
                found.push_back(*value);
            }
        }
        return found;
    }
};

// A real library and real stop files under a private support folder; the temporary artifacts live
// in the fixture's trusted root, which stands for the owned-artifact root.
class CompletedMeetingPersistenceTest : public StopDurabilityFixture {
protected:
    CompletedMeetingPersistenceTest();
    ~CompletedMeetingPersistenceTest() override;

    struct PromotedStop {
        std::int64_t meetingID = 0;
        MeetingStopMediaPromotion promotion;
        std::filesystem::path mic;
        std::filesystem::path system;
    };
    // A live meeting stopped up to a ready stop job with a microphone and a system recording.
    PromotedStop promotedStop(std::optional<MeetingStopSaveDecision> decision);
    // The result the pipeline hands over for a stop or, without a promotion, for the direct path.
    MeetingSessionResult resultFor(const PromotedStop* stop) const;
    std::int64_t liveProcessingMeeting(const std::string& title = "Weekly sync");

    // Runs a persistence task to its end on the manual main executor.
    template <class T>
    T run(Task<T> task) {
        std::optional<T> value;
        std::exception_ptr failure;
        bool done = false;
        [](Task<T> inner, std::optional<T>* out, std::exception_ptr* error, bool* finished) -> Task<void> {
            try {
                *out = co_await inner;
            } catch (...) {
                *error = std::current_exception();
            }
            *finished = true;
        }(std::move(task), &value, &failure, &done)
            .start(main_);
        main_.runUntil([&] { return done; });
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*value);
    }
    void awaitCleanups();

    // Queues deletion evidence of the files, as a change that retires them would.
    void enqueueDeletion(const std::set<std::string>& paths);
    std::string speakerSamples() const { return (support() / "speaker-samples").string(); }

    ManualExecutor main_;
    DictationStore library_;
    RecordingHost recorded_;
    std::unique_ptr<CompletedMeetingPersistence> persistence_;
};

}  // namespace tandrel::testing
