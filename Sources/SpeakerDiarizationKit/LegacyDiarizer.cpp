#include "SpeakerDiarizationKit/LegacyDiarizer.hpp"

#include <algorithm>
#include <cmath>

#include "Concurrency/CancellationError.hpp"
#include "SpeakerDiarizationKit/LocalSpeakers.hpp"
#include "SpeakerDiarizationKit/SpeakerClustering.hpp"
#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace {

constexpr int workingRate = 16000;

std::vector<float> unit(const std::vector<float>& vector) {
    double norm = 0;
    for (const float value : vector) {
        norm += static_cast<double>(value) * value;
    }
    std::vector<float> result(vector.size(), 0.0F);
    for (std::size_t i = 0; i < vector.size() && norm > 0; ++i) {
        result[i] = static_cast<float>(vector[i] / std::sqrt(norm));
    }
    return result;
}

}  // namespace

std::filesystem::path LegacyDiarizer::defaultModelsFolder() { return AppPaths::modelCacheDirectoryURL() / folderName; }

LegacyDiarizer::LegacyDiarizer(LegacyDiarizerConfig config) : config_(config) {}

void LegacyDiarizer::initialize(std::shared_ptr<const OfflineDiarizerModels> models) { models_ = std::move(models); }

DiarizationResult LegacyDiarizer::completeDiarization(const std::vector<float>& samples, int sampleRate,
                                                      double startTime, std::stop_token stop) const {
    if (!models_) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::notInitialized,
                                      "The streaming speaker diarizer has no models: initialize it first.");
    }
    if (sampleRate != workingRate) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::unsupportedAudio,
                                      "The streaming speaker diarizer takes 16000 samples per second, not " +
                                          std::to_string(sampleRate) + ".");
    }
    const auto window = static_cast<std::size_t>(diarizationWindowSamples(*models_, config_.windowSamples));
    std::vector<std::vector<float>> centroids;  // sums of unit embeddings, one per speaker
    DiarizationResult result;
    std::vector<std::ptrdiff_t> lastSegment;    // per speaker: its latest segment, to extend across windows
    for (std::size_t start = 0; start < samples.size(); start += window) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        std::vector<float> chunk(window, 0.0F);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), std::min(window, samples.size() - start),
                    chunk.begin());
        const WindowSpeakers local = WindowSpeakers::analyse(*models_, chunk, config_.minEmbeddingSeconds, stop);
        for (const WindowSpeakers::Speaker& speaker : local.speakers) {
            std::size_t nearest = centroids.size();
            double best = 2;
            for (std::size_t c = 0; c < centroids.size(); ++c) {
                const double d = SpeakerClustering::cosineDistance(speaker.embedding, centroids[c]);
                if (d < best) {
                    best = d;
                    nearest = c;
                }
            }
            // Only an embedding clean enough may open a new speaker.
            if (nearest == centroids.size() || (speaker.clean && best >= config_.speakerThreshold)) {
                centroids.emplace_back(speaker.embedding.size(), 0.0F);
                lastSegment.push_back(-1);
                nearest = centroids.size() - 1;
            }
            if (speaker.clean) {
                const std::vector<float> direction = unit(speaker.embedding);
                for (std::size_t d = 0; d < direction.size() && d < centroids[nearest].size(); ++d) {
                    centroids[nearest][d] += direction[d];
                }
            }
            const std::string id = "S" + std::to_string(nearest + 1);
            const double end = static_cast<double>(samples.size()) / workingRate;
            for (int frame = 0; frame < local.frames;) {
                if (!speaker.active[static_cast<std::size_t>(frame)]) {
                    ++frame;
                    continue;
                }
                int last = frame;
                while (last + 1 < local.frames && speaker.active[static_cast<std::size_t>(last + 1)]) {
                    ++last;
                }
                const double from = (static_cast<double>(start) + frame * local.frameSamples) / workingRate;
                const double to = std::min(end, (static_cast<double>(start) + (last + 1) * local.frameSamples) / workingRate);
                std::ptrdiff_t& previous = lastSegment[nearest];
                if (from < to) {
                    if (previous >= 0 && std::abs(result.segments[static_cast<std::size_t>(previous)].endTime -
                                                  static_cast<float>(startTime + from)) < 1e-4F) {
                        result.segments[static_cast<std::size_t>(previous)].endTime = static_cast<float>(startTime + to);
                    } else {
                        previous = static_cast<std::ptrdiff_t>(result.segments.size());
                        result.segments.push_back({id, static_cast<float>(startTime + from), static_cast<float>(startTime + to)});
                    }
                }
                frame = last + 1;
            }
        }
    }
    // Speakers are numbered in the order their windows came; the segments go by start.
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) { return a.startTime < b.startTime; });
    for (std::size_t c = 0; c < centroids.size(); ++c) {
        result.speakerEmbeddings["S" + std::to_string(c + 1)] = unit(centroids[c]);
    }
    return result;
}

}  // namespace tandrel
