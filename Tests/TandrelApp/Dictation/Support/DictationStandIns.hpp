#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel::testing {

// The desktop services a dictation touches besides the microphone, doing nothing.
class NoDucking final : public AudioDuckingManaging {
public:
    void beginDictationDucking(bool) override {}
    void ensureCurrentDefaultDucked() override {}
    void restoreDictationDucking(std::function<void()> completion) override
    {
        if (completion) {
            completion();
        }
    }
};

class NoMedia final : public MediaPlaybackManaging {
public:
    void beginDictationMediaPause(bool, AudioOutputRouteKind) override {}
    void restoreDictationMediaPause() override {}
};

// The default microphone built in and the output of one kind, never changing.
class FixedDictationRoute final : public DictationAudioRouting {
public:
    explicit FixedDictationRoute(AudioOutputRouteKind output) : output_(output) {}
    std::optional<std::uint32_t> preferredInputDeviceIDForDictation() override { return std::nullopt; }
    std::optional<std::uint32_t> cachedPreferredInputDeviceIDForDictation() const override { return std::nullopt; }
    AudioOutputRouteKind cachedOutputRouteKind() const override { return output_; }
    bool cachedDefaultInputIsBuiltIn() const override { return true; }
    std::string currentRouteDebugDescription() const override
    {
        return output_ == AudioOutputRouteKind::headphoneLike ? "output=headphone-like" : "output=speaker-like";
    }
    void refreshRouteCache(bool) override {}
    void refreshRouteAfterDictationSession() override {}

private:
    AudioOutputRouteKind output_;
};

// A post-processor that keeps the text and records the application context it was given.
class ContextRecordingPostProcessor final : public DictationPostProcessor {
public:
    Task<void> reconfigure(Qwen3PostProcessorConfiguration) override { co_return; }
    Task<void> loadManager() override { co_return; }
    Task<std::string> process(std::string text, std::optional<std::string> appContext) override
    {
        std::lock_guard guard(lock_);
        contexts_.push_back(appContext);
        co_return text;
    }
    Task<void> shutdown() override { co_return; }

    std::vector<std::optional<std::string>> contexts() const
    {
        std::lock_guard guard(lock_);
        return contexts_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::optional<std::string>> contexts_;
};

}  // namespace tandrel::testing
