#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/Support/FakeMeetingCaptures.hpp"
#include "TandrelApp/MeetingSession/Support/SessionArtifacts.hpp"

namespace tandrel::testing {


inline constexpr std::size_t blockSamples = 320;  // 20 ms, as the recorders deliver them

// Syllables of 250 ms with 150 ms between them, as speech has.
inline std::vector<std::int16_t> syllables(double seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        if (index % 6400 < 4000) {
            samples[index] = static_cast<std::int16_t>(0.2 * 32767 * std::sin(static_cast<double>(index) * 0.07));
        }
    }
    return samples;
}

// Whether the 20 ms of `audio` before `seconds` are silent: a cut made in a pause.
inline bool isPause(const std::vector<std::int16_t>& audio, double seconds) {
    const auto end = std::min(audio.size(), static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = end >= 320 ? end - 320 : 0; index < end; ++index) {
        if (audio[index] != 0) {
            return false;
        }
    }
    return true;
}

// Loud enough to count as speech for the energy model below, quiet enough not to be a marker.
inline std::vector<std::int16_t> sound(double seconds, double amplitude = 0.2) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(static_cast<double>(index) * 0.07));
    }
    return samples;
}
inline std::vector<std::int16_t> silence(double seconds) { return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000)); }
inline void append(std::vector<std::int16_t>& to, const std::vector<std::int16_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Speech where a 512-sample frame's RMS is above 0.02: a stand-in for the voice-activity model.
class EnergySpeechStream final : public SpeechProbabilityStream {
public:
    std::vector<float> process(std::span<const float> samples) override {
        pending_.insert(pending_.end(), samples.begin(), samples.end());
        std::vector<float> probabilities;
        while (pending_.size() >= 512) {
            double sum = 0;
            for (std::size_t index = 0; index < 512; ++index) {
                sum += pending_[index] * pending_[index];
            }
            probabilities.push_back(std::sqrt(sum / 512) > 0.02 ? 0.95f : 0.02f);
            pending_.erase(pending_.begin(), pending_.begin() + 512);
        }
        return probabilities;
    }

private:
    std::vector<float> pending_;
};

class MeetingSessionTest : public ::testing::Test {
protected:
    // With `energyVoiceActivity` the chunkers run on EnergySpeechStream; otherwise on whatever
    // model the transcriber was given (none by default).
    void makeSession(bool energyVoiceActivity, MeetingRecordingSavePolicy savePolicy = MeetingRecordingSavePolicy::prompt,
                     MeetingInitialTitleSource titleSource = MeetingInitialTitleSource::userProvided) {
        if (energyVoiceActivity) {
            transcriber_->speechModel = [] { return std::make_unique<EnergySpeechStream>(); };
        }
        AppConfig config = baseConfig_;
        config.meetingRecordingSavePolicy = savePolicy;
        auto aec = std::make_shared<MeetingNeuralAec>(
            MeetingAecProcessorSelection::production,
            MeetingNeuralAec::ProcessorLoaders{[]() -> std::unique_ptr<MeetingAecProcessor> { throw Error("AEC", 1, "none"); },
                                               []() -> std::unique_ptr<MeetingAecProcessor> { throw Error("AEC", 1, "none"); }});
        session_ = MeetingSession::make("Standup", titleSource, BackendOption{"whisper", "tiny", "Whisper Tiny", "75 MB", "", false}, config,
                                        transcriber_, {mic_, system_, aec}, artifacts_.manager());
        session_->onChunkTranscribed = published_.recorder();
    }
    // The chunkers announce a first boundary when they start; it is let through before any audio.
    void start() {
        blockingWait(session_->start(), BackgroundPool::shared());
        session_->drainRotationQueue();
    }

    // Hands the blocks in as the captures would, letting the session keep pace with real time.
    void feed(const std::vector<std::int16_t>& mic, const std::vector<std::int16_t>& system) {
        for (std::size_t offset = 0; offset < std::max(mic.size(), system.size()); offset += blockSamples) {
            if (offset < mic.size()) {
                mic_->deliver(std::span(mic).subspan(offset, std::min(blockSamples, mic.size() - offset)));
            }
            if (offset < system.size()) {
                system_->deliver(std::span(system).subspan(offset, std::min(blockSamples, system.size() - offset)));
            }
            session_->drainRotationQueue();
        }
    }

    // The settings each session is made with, before the save policy.
    AppConfig baseConfig_;
    SessionArtifacts artifacts_;
    std::shared_ptr<FakeChunkTranscriber> transcriber_ = std::make_shared<FakeChunkTranscriber>();
    std::shared_ptr<FakeMeetingMic> mic_ = std::make_shared<FakeMeetingMic>();
    std::shared_ptr<FakeSystemCapture> system_ = std::make_shared<FakeSystemCapture>();
    PublishedChunks published_;
    std::shared_ptr<MeetingSession> session_;
};

}  // namespace tandrel::testing
