#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "TandrelApp/EchoCancellation/MeetingAecProcessor.hpp"

namespace tandrel::test {

// A processor that remembers every frame pair it was given and returns the microphone halved,
// or fails when told to.
class RecordingAecProcessor : public MeetingAecProcessor {
public:
    RecordingAecProcessor(std::string name, int frameSize) : name_(std::move(name)), frameSize_(frameSize) {}
    const std::string& name() const override { return name_; }
    int frameSize() const override { return frameSize_; }
    int sampleRate() const override { return 16000; }
    void reset() override { ++resets; }
    std::vector<float> processFrame(std::span<const float> mic, std::span<const float> reference) override {
        if (fail) {
            throw std::runtime_error("model failed");
        }
        mics.emplace_back(mic.begin(), mic.end());
        references.emplace_back(reference.begin(), reference.end());
        std::vector<float> out(mic.begin(), mic.end());
        for (float& sample : out) {
            sample *= 0.5F;
        }
        return out;
    }

    int resets = 0;
    bool fail = false;
    std::vector<std::vector<float>> mics;
    std::vector<std::vector<float>> references;

private:
    std::string name_;
    int frameSize_;
};

}  // namespace tandrel::test
