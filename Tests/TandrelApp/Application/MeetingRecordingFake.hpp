#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Application/MeetingRecordingEntry.hpp"

namespace tandrel::testing {

// The recording coordinator's seam, recording what it was asked.
class FakeMeetingRecording final : public MeetingRecordingEntry {
public:
    std::optional<std::int64_t> activeMeetingID() const override { return activeID; }
    bool isRecording() const override { return recording; }
    bool isStartingMeetingRecording() const override { return starting; }
    bool isStoppingMeetingRecording() const override { return stopping; }
    bool startMeetingRecording(const MeetingRecordingStartRequest& request) override
    {
        requests.push_back(request);
        if (onStart) {
            onStart(request);
        }
        return accepts;
    }
    void toggleMeetingRecording() override { actions.push_back("toggle"); }
    void stopMeetingRecording(const std::string& reason) override { actions.push_back("stop:" + reason); }
    bool isMeetingRecordingPaused() const override { return paused; }
    void pauseMeetingRecording() override { actions.push_back("pause"); }
    void resumeMeetingRecording() override { actions.push_back("resume"); }
    void discardMeetingWithConfirmation() override { actions.push_back("discard"); }

    std::optional<std::int64_t> activeID;
    bool recording = false;
    bool starting = false;
    bool stopping = false;
    bool accepts = true;
    bool paused = false;
    std::vector<std::string> actions;
    std::function<void(const MeetingRecordingStartRequest&)> onStart;
    std::vector<MeetingRecordingStartRequest> requests;
};

}  // namespace tandrel::testing
