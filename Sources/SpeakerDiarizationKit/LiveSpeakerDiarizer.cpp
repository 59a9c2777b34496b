#include "SpeakerDiarizationKit/LiveSpeakerDiarizer.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include "SpeakerDiarizationKit/SpeakerClustering.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

LiveSpeakerLabel LiveSpeakerLabeler::label(double start, double end) const {
    std::map<int, double> overlap;
    for (const auto& turn : turns) {
        const double shared = std::min(end, turn.end) - std::max(start, turn.start);
        if (shared > 0) {
            overlap[turn.speaker] += shared;
        }
    }
    if (overlap.empty()) {
        return {};
    }
    const auto best = std::ranges::max_element(overlap, {}, [](const auto& entry) { return entry.second; });
    return {best->first};
}

std::shared_ptr<LiveSpeakerDiarizer> LiveSpeakerDiarizer::make(std::int64_t firstSampleIndex) {
    return std::shared_ptr<LiveSpeakerDiarizer>(new LiveSpeakerDiarizer(firstSampleIndex));
}

LiveSpeakerDiarizer::LiveSpeakerDiarizer(std::int64_t firstSampleIndex)
    : windowStart_(firstSampleIndex), nextIndex_(firstSampleIndex) {}

Task<void> LiveSpeakerDiarizer::start(Loader loader) {
    std::shared_ptr<LegacyDiarizer> diarizer;
    if (loader) {
        try {
            Task<std::shared_ptr<LegacyDiarizer>> loading = loader();
            diarizer = co_await loading;
        } catch (const std::exception&) {
            diarizer = nullptr;
        }
    }
    if (!diarizer || !diarizer->isAvailable()) {
        Log::meeting().publicNotice("live_speaker_diarizer_unavailable");
        co_return;
    }
    std::lock_guard guard(bufferLock_);
    if (!finished_) {
        diarizer_ = std::move(diarizer);
        Log::meeting().publicNotice("live_speaker_diarizer_started");
    }
}

void LiveSpeakerDiarizer::ingest(std::span<const float> samples, std::int64_t startSampleIndex) {
    std::lock_guard guard(bufferLock_);
    if (finished_) {
        return;
    }
    if (startSampleIndex != nextIndex_) {
        closeWindowLocked();
        windowStart_ = startSampleIndex;
    }
    nextIndex_ = startSampleIndex + static_cast<std::int64_t>(samples.size());
    if (!diarizer_) {
        windowStart_ = nextIndex_;
        return;
    }
    window_.insert(window_.end(), samples.begin(), samples.end());
    if (static_cast<double>(window_.size()) >= windowSeconds * sampleRate) {
        closeWindowLocked();
    }
}

void LiveSpeakerDiarizer::closeWindowLocked() {
    if (diarizer_ && window_.size() >= static_cast<std::size_t>(sampleRate)) {
        queue_.async([weak = weak_from_this(), samples = std::move(window_),
                      offset = static_cast<double>(windowStart_) / sampleRate]() mutable {
            if (auto self = weak.lock()) {
                self->diarize(std::move(samples), offset);
            }
        });
    }
    window_.clear();
    windowStart_ = nextIndex_;
}

void LiveSpeakerDiarizer::finish() {
    std::lock_guard guard(bufferLock_);
    if (finished_) {
        return;
    }
    closeWindowLocked();
    finished_ = true;
}

void LiveSpeakerDiarizer::drain() {
    queue_.sync([] {});
}

void LiveSpeakerDiarizer::diarize(std::vector<float> samples, double offset) {
    std::shared_ptr<const LegacyDiarizer> diarizer;
    {
        std::lock_guard guard(bufferLock_);
        diarizer = diarizer_;
    }
    DiarizationResult result;
    try {
        result = diarizer->completeDiarization(samples, sampleRate, offset);
    } catch (const std::exception&) {
        Log::meeting().publicError("live_speaker_window_failed");
        return;
    }
    // The window's speakers joined to the numbering so far, by their mean embeddings.
    const double threshold = LegacyDiarizerConfig::defaultConfig().speakerThreshold;
    std::map<std::string, int> numbers;
    for (const auto& [localID, embedding] : result.speakerEmbeddings) {
        int nearest = -1;
        double nearestDistance = threshold;
        for (std::size_t index = 0; index < speakers_.size(); ++index) {
            const double distance = SpeakerClustering::cosineDistance(speakers_[index].first, embedding);
            if (distance < nearestDistance) {
                nearest = static_cast<int>(index);
                nearestDistance = distance;
            }
        }
        if (nearest < 0) {
            speakers_.emplace_back(embedding, 1);
            nearest = static_cast<int>(speakers_.size()) - 1;
        } else {
            auto& [mean, windows] = speakers_[static_cast<std::size_t>(nearest)];
            for (std::size_t dimension = 0; dimension < mean.size() && dimension < embedding.size(); ++dimension) {
                mean[dimension] = (mean[dimension] * static_cast<float>(windows) + embedding[dimension]) / static_cast<float>(windows + 1);
            }
            ++windows;
        }
        numbers[localID] = nearest + 1;
    }
    std::vector<LiveSpeakerLabeler::Turn> turns;
    for (const auto& segment : result.segments) {
        if (const auto number = numbers.find(segment.speakerId); number != numbers.end()) {
            turns.push_back({segment.startTime, segment.endTime, number->second});
        }
    }
    std::lock_guard guard(labelerLock);
    labeler.turns.insert(labeler.turns.end(), turns.begin(), turns.end());
}

}  // namespace tandrel
