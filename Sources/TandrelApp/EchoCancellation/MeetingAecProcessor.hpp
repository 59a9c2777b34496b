#pragma once

#include <span>
#include <string>
#include <vector>

namespace tandrel {

// An echo-cancellation model that the meeting echo canceller drives one frame at a time.
class MeetingAecProcessor {
public:
    virtual ~MeetingAecProcessor() = default;
    virtual const std::string& name() const = 0;  // "localvqe" or "dtln"
    virtual int frameSize() const = 0;
    virtual int sampleRate() const = 0;
    // Starts a new stream: clears model states and internal buffers.
    virtual void reset() = 0;
    // Cleans one microphone frame against the reference frame of the same length. May return
    // more or fewer samples than given when the model buffers internally. Throws on failure.
    virtual std::vector<float> processFrame(std::span<const float> mic, std::span<const float> reference) = 0;
};

enum class MeetingAecProcessorSelection {
    production,      // LocalVQE first, DTLN as fallback
    localVQEStrict,  // LocalVQE only
    dtlnOnly,        // DTLN only
};

// TANDREL_AEC_PROCESSOR lower-cased (not trimmed): "dtln", "localvqe-strict", anything else production.
MeetingAecProcessorSelection aecProcessorSelection(const char* environmentValue);
MeetingAecProcessorSelection environmentDefaultAecProcessorSelection();

}  // namespace tandrel
